#!/usr/bin/env python3
"""Recognition on synthetic hand-held sets: true pairs and unrelated pairs.

Renders, with seamwright-synth, rings of views that resemble hand-held
shooting (lenses of 60 to 100 degrees, turns of 25 to 45 degrees, a few
degrees of yaw, pitch and roll jitter, exposure differences) and mixes five
unrelated views from other pictures into each. Then, for the recognition
before (--no-pair-neighbours --no-turn-check --no-loop-check), with the
turning-camera check alone (--no-loop-check) and with the re-test after
registration (the defaults):

  - every ordered pair through seamwright-pairs: neighbour pairs of the ring
    with at least 30% overlap accepted, unrelated pairs (views of different
    pictures) accepted;
  - whole runs of seamwright-cli --cameras-only on the ring with and without
    the unrelated views: is the ring one panorama, which pairs the re-test
    after registration accepted (from the log), does the panorama keep the
    same images when the unrelated views are added.

The re-test itself is measured on the true cameras (seamwright-pairs
--cameras): every neighbour pair, and every unrelated pair with the unrelated
view given the true camera of a ring view, so that it is tested where a
wrongly placed view would be.

usage: recognition_survey.py BUILD_DIR WORK_DIR [PICTURE_DIR...]
"""
import math
import os
import random
import subprocess
import sys

RING_PICTURES = [
    "mate/nature/Garden.jpg", "mate/nature/Dune.jpg", "mate/nature/Aqua.jpg", "mate/nature/Storm.jpg",
    "mate/nature/GreenMeadow.jpg", "mate/nature/LadyBird.jpg", "mate/nature/YellowFlower.jpg",
    "mate/nature/TwoWings.jpg", "mate/nature/Wood.jpg", "mate/nature/FreshFlower.jpg",
]
# Unrelated views: other pictures and noise-like textures.
OTHER_PICTURES = [
    "mate/nature/RainDrops.jpg", "mate/nature/Blinds.jpg", "mate/abstract/Elephants.jpg",
    "shared/weir/weir_noise.jpg", "shared/budapest/budapest3.jpg", "shared/exposure/exposure_error_1.jpg",
]
# (views in the ring, horizontal field in degrees, rows, cols)
LAYOUTS = [
    (12, 65, 480, 640), (10, 75, 480, 640), (9, 90, 600, 800), (8, 100, 480, 640), (14, 60, 480, 640),
    (8, 85, 480, 640), (9, 64, 640, 480), (11, 95, 480, 640), (10, 70, 640, 480), (12, 80, 480, 640),
]


def locate(name):
    if name.startswith("shared/"):
        return os.path.join("/work/shared/data", name[len("shared/"):])
    return os.path.join("/usr/share/backgrounds", name)


def read_truth(path):
    """name -> (rows, cols, focal, R) from a truth.txt."""
    tokens = open(path).read().split()
    views = {}
    k = 0
    while k < len(tokens):
        name = tokens[k]
        cols, rows = int(tokens[k + 1]), int(tokens[k + 2])
        rot = [float(t) for t in tokens[k + 12:k + 21]]
        focal = float(tokens[k + 21])
        views[name] = (rows, cols, focal, [rot[0:3], rot[3:6], rot[6:9]])
        k += 22
    return views


def overlap(a, b):
    """Fraction of view a's pixels that view b sees."""
    rows, cols, f, ra = a
    rows_b, cols_b, fb, rb = b
    inside = total = 0
    for gr in range(20):
        for gc in range(20):
            r = (gr + 0.5) * rows / 20 - (rows - 1) / 2
            c = (gc + 0.5) * cols / 20 - (cols - 1) / 2
            d = (r / f, c / f, 1.0)
            w = [sum(ra[k][i] * d[k] for k in range(3)) for i in range(3)]
            e = [sum(rb[i][k] * w[k] for k in range(3)) for i in range(3)]
            total += 1
            if e[2] <= 0:
                continue
            rr = e[0] / e[2] * fb + (rows_b - 1) / 2
            cc = e[1] / e[2] * fb + (cols_b - 1) / 2
            if 0 < rr < rows_b and 0 < cc < cols_b:
                inside += 1
    return inside / total


def synth(build, sphere, out, views, rows, cols, focal, exposures, prefix):
    args = [os.path.join(build, "tools", "seamwright-synth"), sphere, out, "--size", "%dx%d" % (rows, cols),
            "--focal", "%.2f" % focal, "--prefix", prefix, "--exposure", ",".join("%.3f" % e for e in exposures)]
    for v in views:
        args += ["--view", "%.3f,%.3f,%.3f" % v]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def pairs(build, files, options, cameras, record):
    result = subprocess.run([os.path.join(build, "tools", "seamwright-pairs")] + options + ["--cameras", cameras] +
                            files, check=True, capture_output=True, text=True)
    with open(record, "w") as out:
        out.write(result.stdout)
    return [list(map(int, line.split())) for line in result.stdout.splitlines()]


def panorama(build, files, options, out):
    """Names of the images of the largest panorama (empty when none) and the
    pairs (i, j) the re-test after registration accepted."""
    os.makedirs(out, exist_ok=True)
    target = os.path.join(out, "pano.txt")
    if os.path.exists(target):
        os.remove(target)
    subprocess.run([os.path.join(build, "cli", "seamwright-cli"), "--cameras-only", "--log", "file", "--output-dir",
                    out] + options + files, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    closed = set()
    log = os.path.join(out, "log.txt")
    if os.path.exists(log):
        for line in open(log):
            words = line.split()
            if line.startswith(" Images ") and line.rstrip().endswith("- ACCEPT"):
                closed.add((int(words[1]), int(words[3].rstrip(":"))))
    if not os.path.exists(target):
        return set(), closed
    # Records: name, cols rows, 3 x 3 K, 3 x 3 R, focal; images outside the
    # panorama have focal 0.
    tokens = open(target).read().split()
    return {os.path.basename(tokens[k]) for k in range(0, len(tokens), 22) if float(tokens[k + 21]) > 0}, closed


def write_cameras(path, files, truth, ring_names, rng):
    """Truth cameras for the ring; each unrelated view the camera of a ring
    view drawn at random."""
    with open(path, "w") as out:
        for f in files:
            name = os.path.basename(f)
            rows, cols, focal, rot = truth[name] if name in truth else truth[rng.choice(ring_names)]
            out.write("%.6f %s\n" % (focal, " ".join("%.9f" % v for row in rot for v in row)))


def main():
    build, work = sys.argv[1], sys.argv[2]
    rng = random.Random(19)
    # (options of seamwright-pairs, options of seamwright-cli)
    modes = {"before": (["--no-pair-neighbours", "--no-turn-check"],
                        ["--no-pair-neighbours", "--no-turn-check", "--no-loop-check"]),
             "turn check": ([], ["--no-loop-check"]), "loop check": ([], [])}
    totals = {m: dict(true=0, true_ok=0, false=0, false_ok=0, rings=0, closed=0, rings_ok=0, same=0) for m in modes}
    worst_false = {m: (-10**9, 0, 0, 0) for m in modes}
    # The re-test under the true cameras: inliers of true neighbour pairs
    # (all, and those verification missed) and of unrelated pairs predicted
    # to overlap by 30% or more.
    loop = dict(true=[], missed=[], false=[], false_ok=0, true_ok=0, missed_ok=0)
    for s, (n, field, rows, cols) in enumerate(LAYOUTS):
        picture = RING_PICTURES[s % len(RING_PICTURES)]
        folder = os.path.join(work, "set%02d" % s)
        os.makedirs(folder, exist_ok=True)
        focal = 0.5 * cols / math.tan(math.radians(field) / 2)
        ring = [(360.0 * k / n + rng.uniform(-3, 3), rng.uniform(-4, 4), rng.uniform(-4, 4)) for k in range(n)]
        synth(build, locate(picture), os.path.join(folder, "ring"), ring, rows, cols, focal,
              [rng.uniform(0.7, 1.3) for _ in ring], "ring")
        others = rng.sample(OTHER_PICTURES, 5)
        for u, other in enumerate(others):
            f_other = 0.5 * cols / math.tan(math.radians(rng.uniform(60, 100)) / 2)
            synth(build, locate(other), os.path.join(folder, "other%d" % u),
                  [(rng.uniform(-180, 180), rng.uniform(-10, 10), rng.uniform(-5, 5))], rows, cols, f_other,
                  [rng.uniform(0.7, 1.3)], "other%d" % u)
        truth = read_truth(os.path.join(folder, "ring", "truth.txt"))
        ring_files = [os.path.join(folder, "ring", "ring_%02d.jpg" % k) for k in range(n)]
        other_files = [os.path.join(folder, "other%d" % u, "other%d_00.jpg" % u) for u in range(5)]
        files = ring_files + other_files
        names = [os.path.basename(f) for f in files]
        cameras = os.path.join(folder, "cameras.txt")
        write_cameras(cameras, files, truth, names[:n], random.Random(1000 + s))
        surveyed = {}
        for mode, (pair_options, options) in modes.items():
            t = totals[mode]
            missed = []
            accepted = set()
            key = " ".join(pair_options)
            if key not in surveyed:
                surveyed[key] = pairs(build, files, pair_options, cameras,
                                      os.path.join(folder, "pairs_" + mode.replace(" ", "_") + ".txt"))
            for i, j, m, inl, ovl, mn, sim, tinl, tovl, tmn, turn, acc, povl, linl, lovl, lmn, lacc in surveyed[key]:
                if acc:
                    accepted.add((i, j))
                if i < n and j < n:
                    if abs(i - j) in (1, n - 1) and min(overlap(truth[names[i]], truth[names[j]]),
                                                         overlap(truth[names[j]], truth[names[i]])) >= 0.3:
                        t["true"] += 1
                        t["true_ok"] += acc
                        if not acc:
                            missed.append((i, j, inl, mn, tinl, tmn))
                        if mode == "loop check":
                            loop["true"].append(linl - lmn)
                            loop["true_ok"] += lacc
                            if not acc:
                                loop["missed"].append((linl, lmn))
                                loop["missed_ok"] += lacc
                elif (i < n) != (j < n) or others[i - n] != others[j - n]:
                    t["false"] += 1
                    t["false_ok"] += acc
                    worst = max(inl - mn, tinl - tmn if tinl else -10**9)
                    if worst > worst_false[mode][0]:
                        worst_false[mode] = (worst, inl, tinl, tmn)
                    if mode == "loop check" and povl >= 30:
                        loop["false"].append((linl, lmn))
                        loop["false_ok"] += lacc
            alone, loop_alone = panorama(build, ring_files, options,
                                         os.path.join(folder, "out_" + mode.replace(" ", "_") + "_ring"))
            mixed, _ = panorama(build, files, options, os.path.join(folder, "out_" + mode.replace(" ", "_") + "_mixed"))
            accepted |= loop_alone
            ring_names = set(names[:n])
            t["rings"] += 1
            closed = all((k, (k + 1) % n) in accepted or ((k + 1) % n, k) in accepted for k in range(n))
            t["closed"] += closed and alone == ring_names
            t["rings_ok"] += alone == ring_names and mixed == ring_names
            t["same"] += alone == mixed
            print("set %d %s n=%d field=%d %s: missed %s, closed %s, ring alone %d/%d, mixed %d images (%d ring)" %
                  (s, os.path.basename(picture), n, field, mode, missed, closed, len(alone & ring_names), n,
                   len(mixed), len(mixed & ring_names)), flush=True)
    for mode in modes:
        t = totals[mode]
        print("%s: true pairs accepted %d/%d, unrelated pairs accepted %d/%d, rings closed %d/%d, panorama "
              "exactly the ring %d/%d, unchanged by unrelated views %d/%d; closest unrelated pair (margin, inliers, "
              "turn inliers, turn floor) %s" % (mode, t["true_ok"], t["true"], t["false_ok"], t["false"], t["closed"],
                                                t["rings"], t["rings_ok"], t["rings"], t["same"], t["rings"],
                                                worst_false[mode]))
    if loop["true"]:
        print("re-test under the true cameras: true neighbour pairs accepted %d/%d (smallest inliers minus floor %d), "
              "those verification missed %d/%d %s; unrelated pairs predicted to overlap accepted %d/%d, "
              "most inliers %d (floor %s)" %
              (loop["true_ok"], len(loop["true"]), min(loop["true"]), loop["missed_ok"], len(loop["missed"]),
               loop["missed"], loop["false_ok"], len(loop["false"]), max([x[0] for x in loop["false"]] or [0]),
               sorted(set(x[1] for x in loop["false"]))))


if __name__ == "__main__":
    main()
