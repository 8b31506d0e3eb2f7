#!/usr/bin/env python3
"""Checks run reports against docs/report.schema.json.

    validate_report.py SCHEMA REPORT...

Exits 0 when every report is valid, 1 with the first error otherwise.
"""
import json
import sys

import jsonschema


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        try:
            jsonschema.validate(report, schema, cls=jsonschema.Draft202012Validator)
        except jsonschema.ValidationError as error:
            print(f"{path}: {error.message}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
