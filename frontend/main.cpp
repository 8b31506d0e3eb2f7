/*
 * Builds the application object and returns its run result as exit code.
 */
#include "frontend/seamwright_app.h"

int main(int argc, char** argv) {
  sw::CSeamwrightApp app(argc, argv);
  return app.run();
}
