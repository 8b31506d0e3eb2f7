/*
 * Uses stored candidate matches to add image pairs that the current cameras support. closeLoops
 * tests pairs inside the panorama that have no correspondences yet; joinByTwoPairs places an
 * outside image from one partner and keeps it only if a second pair agrees. Both rest on
 * checkPairUnderCameras, which predicts where candidates should fall and counts those that one
 * small extra turn brings into agreement. Candidates arrive in feature pixels and are shifted to
 * the image centres before testing, because the table that receives the accepted ones is centred.
 * Only joinByTwoPairs changes cameras and the panorama list.
 */
#include "camera/loop_closure.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "camera/initial_estimates.h"
#include "features/feature_sizing.h"
#include "matching/random_generator.h"
#include "matching/ransac_options.h"
#include "matching/turn_verification.h"

namespace sw {

namespace {

using Vec3 = std::array<double, 3>;

// World directions of camera i to camera j's directions: R_j R_i^T.
DoubleMatrix3 relativeRotation(const Camera& ci, const Camera& cj) {
  DoubleMatrix3 r{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += static_cast<double>(cj.R.at(a, k)) * ci.R.at(b, k);
      r[3 * a + b] = s;
    }
  return r;
}

Vec3 turned(const DoubleMatrix3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Multiplies by the transpose, which for a rotation is the inverse, so no inverted matrix has to
// be formed.
Vec3 turnedBack(const DoubleMatrix3& m, const Vec3& v) {
  return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
          m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

// The length must not be zero; ray passes a third component of 1, which keeps it at 1 or more.
Vec3 unit(const Vec3& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / length, v[1] / length, v[2] / length};
}

// The camera direction of a centred position.
Vec3 ray(double row, double col, double f) { return unit({row / f, col / f, 1.0}); }

// The centred position of a camera direction; false behind the camera.
bool project(const Vec3& v, double f, double& row, double& col) {
  if (!(v[2] > 0)) return false;
  row = f * v[0] / v[2];
  col = f * v[1] / v[2];
  return true;
}

bool inside(double row, double col, const ImageSize& size) {
  const double r = row + (size.rows - 1) / 2.0, c = col + (size.cols - 1) / 2.0;
  return 0.0 < r && r < size.rows && 0.0 < c && c < size.cols;
}

// The smallest rotation taking unit a onto unit b (Rodrigues' formula with
// v = a x b); the identity when they are opposite, which no candidate within
// the search radius can be.
DoubleMatrix3 turnOnto(const Vec3& a, const Vec3& b) {
  const Vec3 v = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  DoubleMatrix3 m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!(c > -1.0 + 1e-12)) return m;
  // This is (1 - cos) / sin^2 in a form that stays finite when a and b coincide; only nearly
  // opposite vectors, caught above, would divide by almost zero.
  const double k = 1.0 / (1.0 + c);
  const DoubleMatrix3 cross = {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
  const DoubleMatrix3 square = product(cross, cross);
  for (int e = 0; e < 9; ++e) m[e] += cross[e] + k * square[e];
  return m;
}

// One candidate match: p is its centred position in image i, q the one in image j. The two rays do
// not depend on the turn being tried, so they are computed once and reused for every hypothesis.
struct Candidate {
  double pRow, pCol, qRow, qCol;
  Vec3 predicted;  // the ray of p as camera j sees it
  Vec3 observed;   // the ray of q in camera j
};

// Candidates that camera j, turned by c, carries within limit of their
// partner both ways; flags marks them.
int countAgreeing(const std::vector<Candidate>& all, const DoubleMatrix3& c, const DoubleMatrix3& rji, double fi,
                  double fj, double limit, std::vector<unsigned char>& flags) {
  // The forward test turns the predicted ray by c and compares it with q in image j. The backward
  // test undoes c first and rji second, since camera j's full rotation from camera i is c rji, and
  // compares with p in image i. flags must already have one entry per candidate; each entry is
  // overwritten, so it needs no clearing.
  const double limit2 = limit * limit;
  int count = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    const Candidate& x = all[k];
    double r, col;
    bool in = project(turned(c, x.predicted), fj, r, col) &&
              (r - x.qRow) * (r - x.qRow) + (col - x.qCol) * (col - x.qCol) <= limit2;
    in = in && project(turnedBack(rji, turnedBack(c, x.observed)), fi, r, col) &&
         (r - x.pRow) * (r - x.pRow) + (col - x.pCol) * (col - x.pCol) <= limit2;
    flags[k] = in;
    count += in;
  }
  return count;
}

// The count that nInliers has to exceed, not merely reach. With alpha 8 and beta 0.25, say, 50
// overlapping candidates give 20.5, cut to 20, so 21 agreeing ones are needed.
int floorOf(int nOverlap, const LoopCheckSettings& settings) {
  return static_cast<int>(std::trunc(settings.alpha + settings.beta * nOverlap));
}

// The number of stored candidates of (i, j).
int storedCount(const MatchTable& table, int i, int j);

// A candidate table's points of (i, j), shifted to the image centres.
ImageMatch centred(const ImageMatch& match, int m, const ImageSize& sizeI, const ImageSize& sizeJ) {
  // The shift puts the middle of the image at 0: for 480 rows it is -239.5, so rows 0 to 479
  // become -239.5 to 239.5. Column order is kept, so indices into match stay valid for the result.
  ImageMatch out{Matrix(2, m), Matrix(2, m)};
  for (int k = 0; k < m; ++k) {
    out.pointsI.at(0, k) = match.pointsI.at(0, k) + (1.0f - static_cast<float>(sizeI.rows)) / 2.0f;
    out.pointsI.at(1, k) = match.pointsI.at(1, k) + (1.0f - static_cast<float>(sizeI.cols)) / 2.0f;
    out.pointsJ.at(0, k) = match.pointsJ.at(0, k) + (1.0f - static_cast<float>(sizeJ.rows)) / 2.0f;
    out.pointsJ.at(1, k) = match.pointsJ.at(1, k) + (1.0f - static_cast<float>(sizeJ.cols)) / 2.0f;
  }
  return out;
}

Matrix selectColumns(const Matrix& points, const std::vector<int>& columns) {
  Matrix result(points.rows(), static_cast<int>(columns.size()));
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    for (int r = 0; r < points.rows(); ++r) result.at(r, c) = points.at(r, columns[c]);
  return result;
}


void logCheck(int i, int j, const LoopCheckDecision& d, std::ostream& log) {
  log << " Images " << i << " and " << j << ": predicted overlap = "
      << static_cast<int>(std::lround(100.0 * d.predictedOverlap)) << "%, nInliers = " << d.nInliers
      << ", nOverlap = " << d.nOverlap << ", minNInliers = " << d.minNInliers
      << (d.accepted ? " - ACCEPT" : " - REJECT") << std::endl;
}

// The re-test of the pair {i, j} in the order with more candidates; the
// order it was tested in comes back in i and j.
LoopCheckDecision checkPair(const std::vector<Camera>& cameras, const MatchTable& candidates,
                            const std::vector<ImageSize>& sizes, int& i, int& j, const LoopCheckSettings& settings,
                            ImageMatch& tested) {
  if (storedCount(candidates, j, i) > storedCount(candidates, i, j)) std::swap(i, j);
  tested = candidatesBothWays(candidates, i, j, sizes);
  return checkPairUnderCameras(tested, tested.pointsI.cols(), cameras[i], cameras[j], sizes[i], sizes[j], settings);
}

// d.inliers holds column indices of tested, so both must come from the same check. Only the order
// (i, j) is written, replacing what it held; (j, i) is left as it is.
void addPair(MatchTable& table, int i, int j, const ImageMatch& tested, const LoopCheckDecision& d) {
  table.matches[i][j] = ImageMatch{selectColumns(tested.pointsI, d.inliers), selectColumns(tested.pointsJ, d.inliers)};
  table.counts[i][j] = static_cast<int>(d.inliers.size());
}

// Camera u from its placed partner r and their centred correspondences of
// the ordered pair (a, b), {a, b} = {r, u}, with r's focal length.
void placeFromPartner(std::vector<Camera>& cameras, int r, int u, const ImageMatch& match, int m, int a) {
  Camera& added = cameras[u];
  added.f = cameras[r].f;
  // q turns directions of a into those of b, that is R_b = q R_a. When a is the placed partner r,
  // u's rotation is q R_r; when a is u, the relation is solved for R_u, which gives q^T R_r.
  // Points that determine no rotation make q the identity, and u then takes over r's rotation.
  const Matrix q = rotationFromCorrespondences(match, m, cameras[r].f, added.f);
  added.R = a == r ? multiply(q, cameras[r].R) : multiply(transpose(q), cameras[r].R);
}

// Limits the recorded count to the columns both matrices really have and to 0 from below, so that
// loops up to this count stay inside the points.
int storedCount(const MatchTable& table, int i, int j) {
  const ImageMatch& match = table.matches[i][j];
  return std::max(0, std::min({table.counts[i][j], match.pointsI.cols(), match.pointsJ.cols()}));
}

}  // namespace

// Merges the candidates stored as (i, j) and as (j, i) into one list in the order (i, j), centred.
// A backward match has its sides exchanged first: (30, 40) to (10, 20) becomes (10, 20) to (30,
// 40) and is dropped if the forward list holds exactly these four floats. The search needs sorted
// data, so it runs on a copy and rows keeps its order. Repeats within one direction are not
// removed.
ImageMatch candidatesBothWays(const MatchTable& candidates, int i, int j, const std::vector<ImageSize>& sizes) {
  const int mij = storedCount(candidates, i, j), mji = storedCount(candidates, j, i);
  const ImageMatch& forward = candidates.matches[i][j];
  const ImageMatch& backward = candidates.matches[j][i];
  std::vector<std::array<float, 4>> rows;
  for (int k = 0; k < mij; ++k)
    rows.push_back({forward.pointsI.at(0, k), forward.pointsI.at(1, k), forward.pointsJ.at(0, k),
                    forward.pointsJ.at(1, k)});
  std::vector<std::array<float, 4>> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < mji; ++k) {
    const std::array<float, 4> x = {backward.pointsJ.at(0, k), backward.pointsJ.at(1, k), backward.pointsI.at(0, k),
                                    backward.pointsI.at(1, k)};
    if (!std::binary_search(sorted.begin(), sorted.end(), x)) rows.push_back(x);
  }
  const int m = static_cast<int>(rows.size());
  ImageMatch both{Matrix(2, m), Matrix(2, m)};
  for (int k = 0; k < m; ++k) {
    both.pointsI.at(0, k) = rows[k][0];
    both.pointsI.at(1, k) = rows[k][1];
    both.pointsJ.at(0, k) = rows[k][2];
    both.pointsJ.at(1, k) = rows[k][3];
  }
  return centred(both, m, sizes[i], sizes[j]);
}

// The share of image i that camera j should see, sampled at the centres of a 20 x 20 grid: 100
// hits of 400 give 0.25. The result depends on the direction, so callers take the smaller of both.
// The focal length test comes first because a camera outside the panorama has an empty R.
double predictedOverlap(const Camera& ci, const Camera& cj, const ImageSize& sizeI, const ImageSize& sizeJ) {
  if (!(ci.f > 0) || !(cj.f > 0)) return 0.0;
  const DoubleMatrix3 rji = relativeRotation(ci, cj);
  constexpr int kGrid = 20;
  int seen = 0;
  for (int gr = 0; gr < kGrid; ++gr)
    for (int gc = 0; gc < kGrid; ++gc) {
      const double row = (gr + 0.5) * sizeI.rows / kGrid - (sizeI.rows - 1) / 2.0;
      const double col = (gc + 0.5) * sizeI.cols / kGrid - (sizeI.cols - 1) / 2.0;
      double r, c;
      if (project(turned(rji, ray(row, col, ci.f)), cj.f, r, c) && inside(r, c, sizeJ)) ++seen;
    }
  return static_cast<double>(seen) / (kGrid * kGrid);
}

// Decides whether the candidates support the two cameras' relative rotation, allowing for a small
// error in it. Each candidate close enough to its prediction proposes the turn that would make it
// fit exactly; the turn with the most agreeing candidates wins. The pair is accepted if that
// number exceeds a floor that grows with the candidates in the predicted overlap. The points must
// be centred, and the cameras themselves are not corrected.
LoopCheckDecision checkPairUnderCameras(const ImageMatch& candidates, int m, const Camera& ci, const Camera& cj,
                                        const ImageSize& sizeI, const ImageSize& sizeJ,
                                        const LoopCheckSettings& settings) {
  LoopCheckDecision d;
  d.predictedOverlap =
      std::min(predictedOverlap(ci, cj, sizeI, sizeJ), predictedOverlap(cj, ci, sizeJ, sizeI));
  const double fi = ci.f, fj = cj.f;
  if (!(fi > 0) || !(fj > 0)) return d;
  const DoubleMatrix3 rji = relativeRotation(ci, cj);
  std::vector<Candidate> all;
  all.reserve(static_cast<size_t>(std::max(m, 0)));
  for (int k = 0; k < m; ++k) {
    Candidate x;
    x.pRow = candidates.pointsI.at(0, k);
    x.pCol = candidates.pointsI.at(1, k);
    x.qRow = candidates.pointsJ.at(0, k);
    x.qCol = candidates.pointsJ.at(1, k);
    x.predicted = turned(rji, ray(x.pRow, x.pCol, fi));
    x.observed = ray(x.qRow, x.qCol, fj);
    all.push_back(x);
  }
  // The overlap under the prediction itself.
  for (const Candidate& x : all) {
    double r, c;
    if (project(x.predicted, fj, r, c) && inside(r, c, sizeJ) &&
        project(turnedBack(rji, x.observed), fi, r, c) && inside(r, c, sizeI))
      ++d.nOverlap;
  }
  // The floor comes from the unturned prediction, before the search, so the turn that is chosen
  // cannot lower the number it has to beat.
  d.minNInliers = floorOf(d.nOverlap, settings);

  const DoubleMatrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<unsigned char> flags(all.size(), 0), best(all.size(), 0);
  // The uncorrected prediction is the first hypothesis; best is therefore filled even when no
  // candidate proposes anything better.
  int bestCount = countAgreeing(all, identity, rji, fi, fj, settings.inlierDistance, best);
  const double radius2 = settings.searchRadius * settings.searchRadius;
  for (const Candidate& x : all) {
    double r, c;
    if (!project(x.predicted, fj, r, c)) continue;
    // Limits how far a proposed turn may move camera j: a candidate farther than searchRadius from
    // its prediction proposes none, though it may still agree with another's turn.
    if (!((r - x.qRow) * (r - x.qRow) + (c - x.qCol) * (c - x.qCol) <= radius2)) continue;
    const int count = countAgreeing(all, turnOnto(x.predicted, x.observed), rji, fi, fj, settings.inlierDistance,
                                    flags);
    if (count > bestCount) {
      bestCount = count;
      // best takes the winning marks, and the old buffer left in flags is fully rewritten by the
      // next count.
      std::swap(flags, best);
    }
  }
  d.nInliers = bestCount;
  d.accepted = d.nInliers > d.minNInliers;
  if (d.accepted)
    for (int k = 0; k < m; ++k)
      if (best[k]) d.inliers.push_back(k);
  return d;
}

// Visits each unordered pair of panorama images once and adds the accepted ones to table,
// returning their number. The cameras stay as they are during the pass, so one acceptance does not
// influence the checks after it. The log header is written with the first pair that is really
// tested, so a pass without tests logs nothing.
int closeLoops(const ImageSet& images, MatchTable& table, const MatchTable& candidates,
               const LoopCheckSettings& settings, std::ostream& log) {
  requireMatchFrame(table, MatchFrame::Centred, "Loop check");
  requireMatchFrame(candidates, MatchFrame::FeaturePixels, "Loop check");
  const std::vector<ImageSize> sizes = featureImageSizes(images.imageSizes, images.featureLevels);
  const std::vector<int>& panorama = images.panoramaImages;
  const int limit = std::min(candidates.size(), table.size());
  int accepted = 0;
  bool header = false;
  for (size_t a = 0; a < panorama.size(); ++a)
    for (size_t b = a + 1; b < panorama.size(); ++b) {
      int i = panorama[a], j = panorama[b];
      if (i >= limit || j >= limit) continue;
      if (table.counts[i][j] > 0 || table.counts[j][i] > 0) continue;
      if (storedCount(candidates, j, i) > storedCount(candidates, i, j)) std::swap(i, j);
      if (storedCount(candidates, i, j) == 0) continue;
      const Camera& ci = images.cameras[i];
      const Camera& cj = images.cameras[j];
      // The overlap is predicted before the candidates are merged, which spares distant pairs the
      // much longer search over turns.
      if (std::min(predictedOverlap(ci, cj, sizes[i], sizes[j]), predictedOverlap(cj, ci, sizes[j], sizes[i])) <
          settings.minPredictedOverlap)
        continue;
      const ImageMatch match = candidatesBothWays(candidates, i, j, sizes);
      const LoopCheckDecision d =
          checkPairUnderCameras(match, match.pointsI.cols(), ci, cj, sizes[i], sizes[j], settings);
      if (!header) {
        log << "[ Loop Check ]" << std::endl;
        header = true;
      }
      logCheck(i, j, d, log);
      if (!d.accepted) continue;
      addPair(table, i, j, match, d);
      ++accepted;
    }
  return accepted;
}

}  // namespace sw

namespace sw {

// Tries to bring each image outside the panorama in through a partner inside it, along with the
// images already tied to it by correspondences in table. The placement is worked out on a copy of
// the cameras and takes effect only if another pair between this group and the panorama passes
// checkPairUnderCameras. Returns the number of images joined, which counts whole groups.
int joinByTwoPairs(ImageSet& images, MatchTable& table, const MatchTable& candidates,
                   const LoopCheckSettings& settings, std::ostream& log) {
  requireMatchFrame(table, MatchFrame::Centred, "Joining by two pairs");
  requireMatchFrame(candidates, MatchFrame::FeaturePixels, "Joining by two pairs");
  const int n = std::min({candidates.size(), table.size(), static_cast<int>(images.cameras.size())});
  if (images.panoramaImages.empty()) return 0;
  const std::vector<ImageSize> sizes = featureImageSizes(images.imageSizes, images.featureLevels);
  const RansacOptions ransac;
  int joined = 0;
  bool header = false;
  // Every join starts the scan over, because the enlarged panorama may offer a partner or a
  // confirming pair to an image that failed before. It ends because each join places at least one
  // more image.
  for (bool again = true; again;) {
    again = false;
    std::vector<bool> placed(static_cast<size_t>(n), false);
    for (int i : images.panoramaImages)
      if (i < n) placed[i] = true;
    for (int u = 0; u < n && !again; ++u) {
      if (placed[u]) continue;
      // The panorama images u has the most candidates with.
      std::vector<int> partners;
      for (int r : images.panoramaImages)
        if (r < n && std::max(storedCount(candidates, r, u), storedCount(candidates, u, r)) >= 4)
          partners.push_back(r);
      const auto shared = [&](int r) { return std::max(candidates.counts[r][u], candidates.counts[u][r]); };
      // Stable, so that partners with equal counts keep the panorama's order and the cut to
      // partnersPerImage below gives a repeatable choice.
      std::stable_sort(partners.begin(), partners.end(), [&](int x, int y) { return shared(x) > shared(y); });
      if (static_cast<int>(partners.size()) > settings.partnersPerImage) partners.resize(settings.partnersPerImage);
      for (int r : partners) {
        // The turning-camera search on the pair's candidates, with a
        // sequence of its own so that the run's other draws stay as they
        // were.
        const int a = storedCount(candidates, r, u) >= storedCount(candidates, u, r) ? r : u;
        const int b = a == r ? u : r;
        const int m = storedCount(candidates, a, b);
        RandomGenerator random;
        const TurnVerification turn = verifyPairAsTurn(candidates.matches[a][b], m, sizes[a], sizes[b], ransac, random);
        const int h = static_cast<int>(turn.inliers.size());
        if (h < settings.minHypothesisInliers) continue;
        // A trial copy: giving up on this partner leaves images.cameras untouched.
        std::vector<Camera> cameras = images.cameras;
        const ImageMatch all = centred(candidates.matches[a][b], m, sizes[a], sizes[b]);
        const ImageMatch inliers{selectColumns(all.pointsI, turn.inliers), selectColumns(all.pointsJ, turn.inliers)};
        placeFromPartner(cameras, r, u, inliers, h, a);
        // The rest of u's group along its accepted pairs.
        std::vector<int> group = {u};
        std::vector<bool> inGroup(static_cast<size_t>(n), false);
        inGroup[u] = true;
        // The group grows while it is walked, so the loop goes by index; push_back may move the
        // elements. Each w has its camera by the time its neighbours are placed from it. If u is
        // tied to x and x to y, then x is placed from u and y from x, all with r's focal length.
        for (size_t k = 0; k < group.size(); ++k)
          for (int x = 0; x < n; ++x) {
            const int w = group[k];
            if (placed[x] || inGroup[x]) continue;
            const int forward = storedCount(table, w, x), backward = storedCount(table, x, w);
            if (forward == 0 && backward == 0) continue;
            if (forward >= backward) {
              placeFromPartner(cameras, w, x, table.matches[w][x], forward, w);
            } else {
              placeFromPartner(cameras, w, x, table.matches[x][w], backward, x);
            }
            inGroup[x] = true;
            group.push_back(x);
          }
        // A second pair that agrees.
        struct Accepted {
          int i, j;
          ImageMatch tested;
          LoopCheckDecision d;
        };
        std::vector<Accepted> confirming;
        for (int w : group)
          for (int r2 : images.panoramaImages) {
            // The pair (u, r) produced the placement, so its agreement would prove nothing new.
            // Other members of the group may still be confirmed by r.
            if ((w == u && r2 == r) || r2 >= n) continue;
            if (std::max(storedCount(candidates, w, r2), storedCount(candidates, r2, w)) == 0) continue;
            if (std::min(predictedOverlap(cameras[w], cameras[r2], sizes[w], sizes[r2]),
                         predictedOverlap(cameras[r2], cameras[w], sizes[r2], sizes[w])) < settings.minPredictedOverlap)
              continue;
            Accepted x{w, r2, {}, {}};
            // checkPair may exchange x.i and x.j; the decision and the tested points refer to the
            // order it leaves there, which is the order addPair needs.
            x.d = checkPair(cameras, candidates, sizes, x.i, x.j, settings, x.tested);
            if (x.d.accepted) confirming.push_back(std::move(x));
          }
        if (confirming.empty()) continue;
        Accepted first{r, u, {}, {}};
        // The founding pair is checked only now, to choose its correspondences for table. A
        // rejection leaves that pair out but does not undo the join, which rests on the confirming
        // pairs.
        first.d = checkPair(cameras, candidates, sizes, first.i, first.j, settings, first.tested);
        if (!header) {
          log << "[ Loop Check ]" << std::endl;
          header = true;
        }
        log << " Image " << u << " placed from image " << r << ": turning camera nInliers = " << h << std::endl;
        logCheck(first.i, first.j, first.d, log);
        if (first.d.accepted) addPair(table, first.i, first.j, first.tested, first.d);
        for (const Accepted& x : confirming) {
          logCheck(x.i, x.j, x.d, log);
          addPair(table, x.i, x.j, x.tested, x.d);
        }
        for (int w : group) images.cameras[w] = cameras[w];
        images.panoramaImages.insert(images.panoramaImages.end(), group.begin(), group.end());
        // Restores the ascending order that panoramaImages promises after the group was appended.
        std::sort(images.panoramaImages.begin(), images.panoramaImages.end());
        joined += static_cast<int>(group.size());
        // Ends the scan over u as well, since placed no longer matches the panorama and has to be
        // rebuilt.
        again = true;
        break;
      }
    }
  }
  return joined;
}

}  // namespace sw
