// The SVG picture: well-formed UTF-8 XML whatever the nebula names hold, one
// hexagon per cell in the grid's geometry, one wall per closed link, one
// colour per nebula with a legend, the special sectors marked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/universe_check.h"
#include "app/run_sequence.h"
#include "gamefile/name_record.h"
#include "gamefile/text_encoding.h"
#include "nebulae/explode_nebulae.h"
#include "output/universe_svg.h"
#include "support/test_support.h"
#include "support/xml_reader.h"
#include "universe/lay_out_universe.h"

namespace quorvex::testing {
namespace {

// --- The XML reader the picture is read with. ---

TEST(XmlReader, RefusesWhatIsNotWellFormed) {
  // One document that uses a declaration, a single-quoted attribute, an empty element, a named and
  // a numeric reference and a comment must pass; otherwise a reader that refused everything would
  // satisfy the loop below.
  EXPECT_NO_THROW(parseXml("<?xml version=\"1.0\"?>\n<a x='1'><b/>t &amp; &#x41;<!-- c --></a>\n"));
  // Each string breaks one rule. Among the less obvious: \xC3 begins a two-byte UTF-8 character
  // that '<' cannot finish, \xC0\xAF is an overlong '/', and &#1; names a character XML 1.0
  // forbids even as a reference.
  for (const char* bad : {"<a>", "<a></b>", "<a x=1/>", "<a x='1' x='2'/>", "<a>&</a>", "<a>&bogus;</a>", "<a>x<</a>",
                          "<a x='<'/>", "<a/><b/>", "<a>\x01</a>", "<a>\xC3</a>", "<a>\xC0\xAF</a>", "<a>&#1;</a>",
                          "<a><!-- -- --></a>", "<a x='1'y='2'/>"}) {
    EXPECT_THROW(parseXml(bad), std::runtime_error) << bad;
  }
}

// --- The picture of a universe laid out here, phase by phase. ---

constexpr const char* kOddNames[] = {"Crab <Nebula>",      "Salt & Pepper",        "The \"Quoted\" Cloud",
                                     "O'Brien's Drift",    "\x80\x81\x82 Caf\x82", "\xB0\xB1\xB2\xDB Field",
                                     "\xE0\xE1\xE2 Greek", "End \xFE\xFF",         "]]> &amp; <!-- x -->"};

// One name for each nebula, every line ended by CR LF, the last too. The nine odd names come
// first, so the plain ones start at "Nebula 9".
std::string nameFile() {
  std::string file;
  for (int i = 0; i < kNebulaCount; ++i) {
    file += i < static_cast<int>(std::size(kOddNames)) ? std::string(kOddNames[i]) : "Nebula " + std::to_string(i);
    file += "\r\n";
  }
  return file;
}

// Runs the two phases in-process on one model: the settings go in first, layOutUniverse reads them
// and fills the grid, then explodeNebulae works on that laid-out grid. The caller owns the result.
std::unique_ptr<UniverseModel> namedUniverse(std::uint64_t seed) {
  auto model = std::make_unique<UniverseModel>();
  MemoryConsole console;
  model->random.seed = seed;
  // The special sectors' numbers. SpecialSectorsAreMarkedOnTheirCells looks for the same four, in
  // this order, as ferrengi, federation, southwest and northeast; change both together.
  model->state.header = {500, 600, 700, 800};
  model->state.coordinateMode = -35;
  model->state.complexityBudget = 700;
  layOutUniverse(*model, console.progress);
  NebulaNameSource names;
  names.useNameFile = true;
  names.file = std::make_unique<StringByteSource>(nameFile());
  // Above the length of every name in nameFile(), whose longest odd one has 20 bytes, so a name
  // can be compared whole with what the legend shows.
  names.maxLength = 35;
  explodeNebulae(*model, console.progress, names);
  return model;
}

// A place in picture coordinates, where y grows downwards as SVG has it.
struct Point {
  double x;
  double y;
};

// The mean of the corners in a "x,y x,y ..." list, which for a regular hexagon is its centre. The
// corners 0,0 2,0 3,2 2,4 0,4 -1,2 sum to 6 and 12, giving (1, 2).
Point centroid(const std::string& points) {
  std::istringstream in(points);
  double sx = 0;
  double sy = 0;
  int n = 0;
  char comma = 0;
  double x = 0;
  double y = 0;
  while (in >> x >> comma >> y) {
    sx += x;
    sy += y;
    ++n;
  }
  // A repeated closing corner would shift the mean, so exactly six are wanted. The check cannot be
  // an ASSERT in a function that returns a value; with no corners at all the result is NaN, which
  // fails the later distance comparisons.
  EXPECT_EQ(n, 6) << points;
  return {sx / n, sy / n};
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Matches whole words of the class list, so an element of class "mark fedspace" has the class
// "fedspace" but not "fed". An element without the attribute has no class.
bool hasClass(const XmlElement& e, const std::string& cssClass) {
  const auto it = e.attributes.find("class");
  if (it == e.attributes.end()) return false;
  std::istringstream words(it->second);
  for (std::string word; words >> word;) {
    if (word == cssClass) return true;
  }
  return false;
}

class UniverseSvg : public ::testing::Test {
 protected:
  // Laid out, drawn and parsed once for the suite, so the tests must only read these objects. The
  // model is kept beside the picture because the tests compare one with the other.
  static void SetUpTestSuite() {
    model_ = namedUniverse(31337).release();
    svg_ = new std::string(renderUniverseSvg(*model_));
    // This parse is also the test that the odd names leave the picture well formed: parseXml
    // throws if one of them breaks the markup.
    elements_ = new std::vector<XmlElement>(parseXml(*svg_));
  }
  static void TearDownTestSuite() {
    delete model_;
    delete svg_;
    delete elements_;
  }

  // The centre of each cell's hexagon, found through its label.
  static std::map<int, Point> centresBySector() {
    std::map<int, Point> centres;
    const auto& all = *elements_;
    // Stops one short of the end because the label is read from the element after the hexagon.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (all[i].name != "polygon" || !hasClass(all[i], "hex")) continue;
      // The pairing of hexagon and sector rests on this order in the document: each label directly
      // follows its polygon.
      EXPECT_TRUE(hasClass(all[i + 1], "label"));
      const int sector = std::stoi(all[i + 1].text);
      EXPECT_TRUE(centres.emplace(sector, centroid(all[i].attributes.at("points"))).second) << sector;
      const Point label{std::stod(all[i + 1].attributes.at("x")), std::stod(all[i + 1].attributes.at("y"))};
      // The inner radius of a hexagon is half the distance between neighbouring centres. The
      // geometry test requires that distance to exceed 10, so a label within 5 units is inside its
      // own cell.
      EXPECT_LT(distance(label, centres[sector]), 5.0) << "label of " << sector << " outside its hexagon";
    }
    return centres;
  }

  static UniverseModel* model_;
  static std::string* svg_;
  static std::vector<XmlElement>* elements_;
};

UniverseModel* UniverseSvg::model_ = nullptr;
std::string* UniverseSvg::svg_ = nullptr;
std::vector<XmlElement>* UniverseSvg::elements_ = nullptr;

TEST_F(UniverseSvg, OneHexagonPerCellLaidOutInTheGridsGeometry) {
  EXPECT_EQ(elements_->front().name, "svg");
  EXPECT_EQ(elements_->front().attributes.at("xmlns"), "http://www.w3.org/2000/svg");
  const std::map<int, Point> centres = centresBySector();
  // A thousand different keys with 1 the lowest and 1000 the highest can only be 1 to 1000 without
  // a gap. The size is asserted because the lookups below throw on a missing sector.
  ASSERT_EQ(centres.size(), 1000u);
  EXPECT_EQ(centres.begin()->first, 1);
  EXPECT_EQ(centres.rbegin()->first, 1000);

  // Neighbours in all six directions lie at one and the same distance, and in
  // the direction the map shows them: direction 1 straight to the right, 4 to
  // the left, 2 and 3 below (2 to the right of 3), 5 and 6 above.
  const auto centreOf = [&](int x, int y) { return centres.at(model_->grid.at(x, y).sector); };
  const double step = distance(centreOf(1, 1), centreOf(1, 2));
  // If the cells had collapsed onto each other, the 0.3 tolerance below would prove nothing.
  ASSERT_GT(step, 10.0);
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const Point here = centreOf(x, y);
      // All six directions are tried from every cell, so each link is checked from both of its
      // ends. Cells at the edge have no neighbour in some directions and skip those.
      for (Direction d = 1; d <= 6; ++d) {
        const auto next = neighbourOf(x, y, d);
        if (!next) continue;
        const Point there = centreOf(next->x, next->y);
        ASSERT_NEAR(distance(here, there), step, 0.3) << x << "," << y << " d" << d;
        const double dx = there.x - here.x;
        const double dy = there.y - here.y;
        const bool below = d == 2 || d == 3;
        const bool above = d == 5 || d == 6;
        // Directions 1 and 4 fall through to the last branch, where the two centres must be level.
        ASSERT_TRUE(below ? dy > 1 : above ? dy < -1 : std::fabs(dy) < 0.3) << x << "," << y << " d" << d;
        // The || terms bind before the ?:, so 1, 2 and 6 must lead right and 3, 4 and 5 left. With
        // the line above, that puts 6 at the upper right and 5 at the upper left.
        ASSERT_TRUE(d == 1 || d == 2 || d == 6 ? dx > 1 : dx < -1) << x << "," << y << " d" << d;
      }
    }
  }
}

TEST_F(UniverseSvg, OneWallOnTheSideOfEachClosedLink) {
  const std::map<int, Point> centres = centresBySector();
  ASSERT_EQ(centres.size(), 1000u);
  // A closed link is known by the point halfway between its two centres, which is also the middle
  // of the side the cells share. Centres at (100,50) and (120,50) give (110,50), the middle of a
  // wall from (110,44) to (110,56).
  struct Link {
    Point middle;
    bool drawn = false;
  };
  std::vector<Link> closed;
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      // Directions 4 to 6 are the same links seen from the other cell; going through them too
      // would list each closed link twice.
      for (Direction d = 1; d <= 3; ++d) {
        const auto next = neighbourOf(x, y, d);
        if (!next || model_->grid.at(x, y).warp[d] != 0) continue;
        const Point a = centres.at(model_->grid.at(x, y).sector);
        const Point b = centres.at(model_->grid.at(next->x, next->y).sector);
        closed.push_back({{(a.x + b.x) / 2, (a.y + b.y) / 2}});
      }
    }
  }
  // Keeps the comparison below from passing on a nearly empty list.
  ASSERT_GT(closed.size(), 700u);
  int walls = 0;
  for (const XmlElement& e : *elements_) {
    if (e.name != "line" || !hasClass(e, "wall") || e.attributes.count("x1") == 0) continue;
    const Point p{std::stod(e.attributes.at("x1")), std::stod(e.attributes.at("y1"))};
    const Point q{std::stod(e.attributes.at("x2")), std::stod(e.attributes.at("y2"))};
    const Point middle{(p.x + q.x) / 2, (p.y + q.y) / 2};
    ++walls;
    int matches = 0;
    // The loop runs on after a match so that a wall fitting two links is counted twice and fails.
    // The middles of a hexagon's sides lie at least half a step apart, more than 5 units, so 0.5
    // cannot confuse them.
    for (Link& link : closed) {
      if (distance(link.middle, middle) < 0.5) {
        EXPECT_FALSE(link.drawn) << "two walls on one link";
        link.drawn = true;
        ++matches;
      }
    }
    EXPECT_EQ(matches, 1) << "a wall at " << middle.x << "," << middle.y << " on no closed link";
  }
  // Each wall matched exactly one link and no link was taken twice, so equal counts mean that
  // every closed link has its wall.
  EXPECT_EQ(static_cast<std::size_t>(walls), closed.size());
}

TEST_F(UniverseSvg, EachNebulaHasOneColourAndItsNameInTheLegend) {
  const std::map<int, Point> centres = centresBySector();
  std::map<std::string, std::set<std::string>> fillsByNebula;
  const auto& all = *elements_;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i].name != "polygon" || !hasClass(all[i], "hex")) continue;
    const int sector = std::stoi(all[i + 1].text);
    const NebulaName& record = model_->names[sector];
    // Sectors whose name record begins with a zero byte are left out, as they have no nebula to
    // compare colours for.
    if (record[0] == 0) continue;
    fillsByNebula[nebulaNameOf(record)].insert(all[i].attributes.at("fill"));
  }
  std::map<std::string, std::string> nebulaOfFill;
  for (const auto& [nebula, fills] : fillsByNebula) {
    EXPECT_EQ(fills.size(), 1u) << nebula;
    // The map is turned round, from colour to nebula: a failed insertion means that another nebula
    // already holds the colour, and the message names it.
    EXPECT_TRUE(nebulaOfFill.emplace(*fills.begin(), nebula).second)
        << nebula << " shares its colour with " << nebulaOfFill[*fills.begin()];
  }
  EXPECT_GT(fillsByNebula.size(), 50u);

  std::set<std::string> legend;
  for (const XmlElement& e : all) {
    if (e.name == "text" && hasClass(e, "legend")) legend.insert(e.text);
  }
  for (const auto& [nebula, fills] : fillsByNebula) {
    // The legend need not list these two under their names here, though their colours were tested
    // above like the rest.
    if (nebula == "The Federation" || nebula == "The Ferrengi Empire") continue;
    // The keys are the record's code page 437 bytes while the legend is UTF-8, so the name is
    // converted before the lookup.
    EXPECT_EQ(legend.count(cp437ToUtf8(nebula)), 1u) << nebula;
  }
  // The names as read from the operator's file survive the trip, in the
  // characters the game shows for their bytes.
  int oddNamesShown = 0;
  for (const char* odd : kOddNames) oddNamesShown += static_cast<int>(legend.count(cp437ToUtf8(odd)));
  EXPECT_GE(oddNamesShown, 5);
  // The expected UTF-8 is written out rather than converted, which tests cp437ToUtf8 itself: 80
  // becomes C3 87, 81 becomes C3 BC and 82 becomes C3 A9. Both counts are 0 if no nebula took this
  // name, and that passes too.
  EXPECT_EQ(legend.count("\xC3\x87\xC3\xBC\xC3\xA9 Caf\xC3\xA9"), fillsByNebula.count("\x80\x81\x82 Caf\x82"));
}

TEST_F(UniverseSvg, SpecialSectorsAreMarkedOnTheirCells) {
  const std::map<int, Point> centres = centresBySector();
  std::map<std::string, std::vector<Point>> marks;
  for (const XmlElement& e : *elements_) {
    if (e.name != "polygon" || !hasClass(e, "mark")) continue;
    for (const char* kind : {"fedspace", "ferrengi", "federation", "southwest", "northeast"}) {
      // One polygon may carry several kinds and is then entered under each of them.
      if (hasClass(e, kind)) marks[kind].push_back(centroid(e.attributes.at("points")));
    }
  }
  ASSERT_EQ(marks["fedspace"].size(), 10u);
  for (int s = 1; s <= 10; ++s) {
    bool found = false;
    for (const Point p : marks["fedspace"]) found = found || distance(p, centres.at(s)) < 0.5;
    // Ten marks for ten sectors whose centres lie far more than 0.5 apart: if each sector finds
    // one, no mark is left over for a wrong cell.
    EXPECT_TRUE(found) << "sector " << s;
  }
  const std::pair<const char*, int> single[] = {
      {"ferrengi", 500}, {"federation", 600}, {"southwest", 700}, {"northeast", 800}};
  for (const auto& [kind, sector] : single) {
    // Looking up an absent kind creates an empty list, so a missing mark fails here, before its
    // first element is read.
    ASSERT_EQ(marks[kind].size(), 1u) << kind;
    EXPECT_LT(distance(marks[kind][0], centres.at(sector)), 0.5) << kind;
  }
  // Sector 500 must stand in one of two opposite corners of the grid.
  const CellPosition ferrengi = model_->position[500];
  EXPECT_TRUE((ferrengi.x == 1 && ferrengi.y == 1) || (ferrengi.x == 40 && ferrengi.y == 25));
}

// --- The character set. ---

TEST(Cp437, EveryByteBecomesSomethingXmlAllows) {
  std::string all;
  for (int byte = 0; byte <= 255; ++byte) all += static_cast<char>(byte);
  // Conversion comes first, since the reader refuses raw control bytes such as \x01; escaping then
  // protects the '<' and '&' that conversion leaves as they are.
  const std::string text = "<t>" + escapeXml(cp437ToUtf8(all)) + "</t>";
  const std::vector<XmlElement> parsed = parseXml(text);
  ASSERT_EQ(parsed.size(), 1u);
  // The reader undoes the escaping, so equality shows that no character was lost or changed on the
  // way.
  EXPECT_EQ(parsed[0].text, cp437ToUtf8(all));
  EXPECT_EQ(cp437ToUtf8("Plain ASCII 0-9 ~"), "Plain ASCII 0-9 ~");
  EXPECT_EQ(cp437ToUtf8("\x01\x7F"), "\xE2\x98\xBA\xE2\x8C\x82");  // the smiling face and the house
}

// --- Where a sector stands, read as a player reads it: a row letter and a
// column number. ---

struct MapCell {
  char row = 0;    // 'A'..'Y'
  int column = 0;  // 1..40
  bool operator==(const MapCell&) const = default;
};

// GoogleTest finds this by the argument's namespace and prints a cell as "A1" in failure messages
// instead of as raw bytes.
void PrintTo(const MapCell& cell, std::ostream* out) { *out << cell.row << cell.column; }

// Every sector's cell in UNIVERSE.MAP (code page 437, CR LF): the letter
// standing nearest above its label, the number at the start of its line.
std::map<int, MapCell> cellsInMap(const std::string& map) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < map.size();) {
    const std::size_t end = map.find("\r\n", at);
    // Without a final CR LF, end is npos and the length is huge, but substr stops at the end of
    // the text. A final CR LF adds no empty line.
    lines.push_back(map.substr(at, end - at));
    at = end == std::string::npos ? map.size() : end + 2;
  }
  std::map<std::size_t, char> letterAt;  // character position of each row letter
  for (std::size_t i = 0; i < lines.front().size(); ++i) {
    if (std::isupper(static_cast<unsigned char>(lines.front()[i]))) letterAt[i] = lines.front()[i];
  }
  EXPECT_EQ(letterAt.size(), 25u);
  std::map<int, MapCell> cells;
  for (const std::string& line : lines) {
    // The number fills the first two characters, right-aligned, so the second is a digit for both
    // " 1" and "40". The cast is needed because code page 437 bytes from 0x80 up may be negative
    // as char.
    if (line.size() < 2 || !std::isdigit(static_cast<unsigned char>(line[1]))) continue;
    const int column = std::stoi(line.substr(0, 2));
    for (std::size_t i = 2; i + 3 <= line.size(); ++i) {
      const std::string label = line.substr(i, 3);
      // A label is three characters wide and right-aligned. In "  42 " the window "  4" is refused
      // because a digit follows it, and the next window, " 42", is taken.
      const bool isLabel = label.find_first_not_of(" 0123456789") == std::string::npos &&
                           std::isdigit(static_cast<unsigned char>(label[2])) &&
                           (i + 3 == line.size() || !std::isdigit(static_cast<unsigned char>(line[i + 3])));
      if (!isLabel || label == "   ") continue;
      const std::size_t middle = i + 1;
      char row = 0;
      std::size_t best = std::string::npos;
      for (const auto& [position, letter] : letterAt) {
        // The positions are unsigned, so the smaller is taken from the larger to keep the gap from
        // wrapping round.
        const std::size_t gap = position > middle ? position - middle : middle - position;
        if (gap < best) {
          best = gap;
          row = letter;
        }
      }
      // Three characters cannot hold 1000, so a label of zero stands for it.
      const int sector = std::stoi(label) == 0 ? 1000 : std::stoi(label);
      EXPECT_TRUE(cells.emplace(sector, MapCell{row, column}).second) << "sector " << sector << " twice in the map";
      // With the loop's own step this passes the whole label. Otherwise its last digit, a space
      // and the first digit of the next label could be read as a label, such as "2 7".
      i += 2;
    }
  }
  return cells;
}

// Every sector's cell in the picture: the row letter nearest its hexagon
// across, the column number nearest it down. The letters must stand in a
// line across, A..Y from left to right; the numbers down, 1..40 from the top.
std::map<int, MapCell> cellsInSvg(const std::vector<XmlElement>& all) {
  std::vector<std::pair<Point, char>> letters;
  std::vector<std::pair<Point, int>> numbers;
  for (const XmlElement& e : all) {
    if (e.name != "text" || !hasClass(e, "axis")) continue;
    const Point at{std::stod(e.attributes.at("x")), std::stod(e.attributes.at("y"))};
    if (hasClass(e, "row")) letters.emplace_back(at, e.text.at(0));
    if (hasClass(e, "column")) numbers.emplace_back(at, std::stoi(e.text));
  }
  EXPECT_EQ(letters.size(), 50u);  // above and below the grid
  EXPECT_EQ(numbers.size(), 40u);
  for (std::size_t i = 1; i < letters.size(); ++i) {
    // Letters are compared only within one line; a change of y means that the second line of
    // letters begins.
    if (letters[i].first.y != letters[i - 1].first.y) continue;
    EXPECT_GT(letters[i].first.x, letters[i - 1].first.x);
    EXPECT_EQ(letters[i].second, letters[i - 1].second + 1);
  }
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    EXPECT_GT(numbers[i].first.y, numbers[i - 1].first.y);
    EXPECT_EQ(numbers[i].second, numbers[i - 1].second + 1);
  }
  std::map<int, MapCell> cells;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i].name != "polygon" || !hasClass(all[i], "hex")) continue;
    const Point centre = centroid(all[i].attributes.at("points"));
    MapCell cell;
    double across = 1e9;
    double down = 1e9;
    // Letter and number are chosen separately, one by x and one by y. Successive lines of cells
    // are shifted sideways by half a step, so a hexagon need not stand exactly under its letter
    // and the nearest one decides.
    for (const auto& [at, letter] : letters) {
      if (std::fabs(at.x - centre.x) < across) {
        across = std::fabs(at.x - centre.x);
        cell.row = letter;
      }
    }
    for (const auto& [at, column] : numbers) {
      if (std::fabs(at.y - centre.y) < down) {
        down = std::fabs(at.y - centre.y);
        cell.column = column;
      }
    }
    // A sector drawn twice keeps its first cell and leaves the map short, which the caller's check
    // for 1000 entries catches.
    cells.emplace(std::stoi(all[i + 1].text), cell);
  }
  return cells;
}

// --- Through the program: --svg after a complete run. ---

TEST(UniverseSvgRun, RunWritesAWellFormedPictureOfTheUniverseItWrote) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("nebulae.txt"), nameFile());
  const ProcessResult run =
      runQuorvexBinary(dir.path(), "", {"-c", "600", "--coordinates=after", "--seed=8", "--svg=picture.svg"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string svg = readFileBytes(dir.file("picture.svg"));
  std::vector<XmlElement> elements;
  ASSERT_NO_THROW(elements = parseXml(svg));
  int hexagons = 0;
  int walls = 0;
  std::set<int> labels;
  for (const XmlElement& e : elements) {
    hexagons += e.name == "polygon" && hasClass(e, "hex") ? 1 : 0;
    walls += e.name == "line" && hasClass(e, "wall") ? 1 : 0;
    if (e.name == "text" && hasClass(e, "label")) labels.insert(std::stoi(e.text));
  }
  EXPECT_EQ(hexagons, 1000);
  EXPECT_EQ(labels.size(), 1000u);
  // Of the 2871 links, 2871 - achieved stay open: the five corner warps and
  // the factor's closures, less those reopened, leave `achieved` walls.
  const std::size_t at = run.output.find("Achieved complexity factor: ");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 28 characters long, so the number starts right after it, and stoi stops
  // at the first character that is not a digit.
  const int achieved = std::stoi(run.output.substr(at + 28));
  // The 2871 links are 40 lines of 24 links across, 960, and 39 gaps between lines with 49 links
  // each, 1911.
  EXPECT_EQ(walls, achieved);
}

// --check --svg draws the universe found in the directory: the picture the
// run drew, but for the title and heading, which cannot name the seed; it
// changes no file of the universe. Without a map there is nothing to draw.
TEST(UniverseSvgRun, CheckDrawsTheUniverseInTheDirectory) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("nebulae.txt"), nameFile());
  const ProcessResult run =
      runQuorvexBinary(dir.path(), "", {"-c", "600", "--coordinates=after", "--seed=8", "--svg=run.svg"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string data = readFileBytes(dir.file("obdata.dat"));
  const std::string map = readFileBytes(dir.file("UNIVERSE.MAP"));

  const ProcessResult check = runQuorvexBinary(dir.path(), "", {"--check", "--svg=check.svg"});
  ASSERT_EQ(check.exitStatus, 0) << check.output;
  std::string expected = readFileBytes(dir.file("run.svg"));
  for (const char* text : {"Quorvex, seed 8<", "universe, seed 8<"}) {
    const std::size_t at = expected.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    // Only the six characters of "seed 8" are exchanged. In the first text they begin at offset 9,
    // after "Quorvex, "; the '<' in the search text ties the match to the end of the element's
    // text.
    expected.replace(at + std::string_view(text).find("seed 8"), 6, "as found in obdata.dat and UNIVERSE.MAP");
  }
  // Compared inside EXPECT_TRUE so that a failure does not print two whole pictures.
  EXPECT_TRUE(readFileBytes(dir.file("check.svg")) == expected) << "the picture differs from the run's";
  EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == data);
  EXPECT_TRUE(readFileBytes(dir.file("UNIVERSE.MAP")) == map);

  // Only the map is removed; obdata.dat stays, so the refusal below is due to the missing cells
  // alone.
  ASSERT_EQ(::unlink(dir.file("UNIVERSE.MAP").c_str()), 0);
  const ProcessResult noMap = runQuorvexBinary(dir.path(), "", {"--check", "--svg=none.svg"});
  EXPECT_EQ(noMap.exitStatus, 1);
  EXPECT_NE(noMap.output.find("quorvex: nothing written to none.svg: UNIVERSE.MAP is missing, and the picture needs "
                              "its cells (run quorvex to draw it anew)"),
            std::string::npos)
      << noMap.output;
  // The refusal must come before the output file is created, or leave none behind.
  EXPECT_FALSE(fileExists(dir.file("none.svg")));
}

// A sector stands in the same cell of the picture as of UNIVERSE.MAP, read
// from the axis labels of each.
TEST(UniverseSvgRun, EverySectorStandsInTheSameCellAsInTheMap) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  const ProcessResult run =
      runQuorvexBinary(dir.path(), "", {"-c", "250", "--coordinates=before", "--seed=8", "--svg=picture.svg"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  std::vector<XmlElement> elements;
  ASSERT_NO_THROW(elements = parseXml(readFileBytes(dir.file("picture.svg"))));
  const std::map<int, MapCell> inMap = cellsInMap(readFileBytes(dir.file("UNIVERSE.MAP")));
  const std::map<int, MapCell> inSvg = cellsInSvg(elements);
  ASSERT_EQ(inMap.size(), 1000u);
  ASSERT_EQ(inSvg.size(), 1000u);
  // The two readers share no code for finding a cell, so agreement ties the picture to the map. A
  // sector absent from the picture makes at() throw and fails the test.
  for (const auto& [sector, cell] : inMap) EXPECT_EQ(inSvg.at(sector), cell) << "sector " << sector;
  // The corners as the map shows them: A1 top left, Y40 bottom right.
  std::set<std::pair<char, int>> seen;
  for (const auto& [sector, cell] : inSvg) seen.insert({cell.row, cell.column});
  // There are 25 letters times 40 numbers, 1000 places, so a thousand different cells fill every
  // one, the corners included.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace quorvex::testing
