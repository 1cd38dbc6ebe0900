#pragma once
// A small XML reader for tests of the pictures and pages the program
// writes: it refuses anything that is not well-formed.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // character data directly inside, references resolved
};

// Every element of `document` in document order, the root first. Throws
// std::runtime_error naming the fault when the document is not well-formed
// UTF-8 XML.
std::vector<XmlElement> parseXml(std::string_view document);

}  // namespace quorvex::testing
