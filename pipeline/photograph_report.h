// What became of each photograph of a run: used in the panorama, or left
// out and why. A plain record built from what the stages already decide
// (the matcher's components, registration's panorama list, a failure that
// names a file), so that every front end can tell the user the same.
#pragma once

#include <string>
#include <vector>

namespace sw {

enum class PhotographFate {
  Used,             // placed in the stitched panorama
  SmallerPanorama,  // matched others, but of a smaller panorama than the one stitched
  NoVerifiedMatch,  // no pair with it passed verification
  NotRegistered,    // in the panorama's group, but no camera could be placed for it
  Unreadable,       // damaged or unreadable; detail holds what the reader said
};

struct PhotographReport {
  // The name as the job was given it.
  std::string name;
  PhotographFate fate = PhotographFate::Used;
  // What a failure said about the file; empty otherwise.
  std::string detail;
  // The panorama it is in (1 for pano.jpg, 2 for pano_2.jpg, ...), or the
  // one it could not be registered in; 0 for none.
  int panorama = 0;
};

// One report per name, in order: components are the matcher's (largest
// first; components[0] is the one stitched), panoramaImages the indices
// registration placed (empty before registration has run, when every image
// of components[0] counts as used).
std::vector<PhotographReport> photographReports(const std::vector<std::string>& names,
                                                const std::vector<std::vector<int>>& components,
                                                const std::vector<int>& panoramaImages);

// The same when the first placed.size() components are stitched, each
// into its own panorama: placed[c] lists the images registration placed of
// components[c]. An image of a stitched component left unplaced is
// NotRegistered, one of a component not stitched SmallerPanorama.
std::vector<PhotographReport> panoramaReports(const std::vector<std::string>& names,
                                              const std::vector<std::vector<int>>& components,
                                              const std::vector<std::vector<int>>& placed);

// The photographs a failure message names (a decoder error names the file
// it read), each as Unreadable with the message as detail. paths[k] is how
// names[k] was opened.
std::vector<PhotographReport> unreadablePhotographs(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& paths,
                                                    const std::string& message);

// Short English reasons, for the command line and logs of a front end.
const char* fateText(PhotographFate fate);

}  // namespace sw
