#include "nebulae/nebula_names.h"

#include "platform/run_failure.h"

namespace quorvex {

const std::array<std::string_view, kNebulaCount> builtInNebulaNames = {
    "Actacon",
    "Aegyptus",
    "Ahmat Gragn",
    "Alba Longa",
    "Andromeda",
    "Antares Nebulae",
    "Anzu-Eagle",
    "Arfderydd",
    "Aurelia",
    "Baarlaam",
    "Bagratid",
    "Barlaam",
    "Beal-deig",
    "Bellerophon",
    "Benkei",
    "Birdoswald",
    "Charlemagne",
    "Clontarf",
    "Cygnia System",
    "Cymbeline",
    "Devanarda",
    "Diomedes",
    "Dragonstar",
    "Dysenni",
    "Elffin",
    "Evander",
    "Excalibur",
    "Freyfaxi",
    "Gastonbury",
    "Halos Array",
    "Honalee",
    "Inanna",
    "Lough Corrib",
    "Mul Temb",
    "Orion System",
    "Polloxian Nebulae",
    "Polyxena",
    "Prilep",
    "Seven Sages",
    "Stygian Nebulae",
    "Tarterus",
    "The Draconian Galaxy",
    "The Ghengis Empire",
    "The Gwailor Array",
    "The Lodi System",
    "The Maxentian Empire",
    "The Palembang System",
    "The Queensland Province",
    "The Rovine Nebulae",
    "The Simurgh Zone",
    "The Slogovian Estates",
    "The Ulysses Cluster",
    "The Valdemarian Limits",
    "Titus",
    "Triskelion Spur",
    "Tszarnth Spur",
    "Vedala Erandi",
    "Vesta",
};

namespace {

constexpr char kEndOfFile = '\x1a';

// A CR consumes the LF directly after it: CR LF is one separator.
void consumeLineEnd(std::string_view data, std::size_t& position) {
  ++position;
  if (position < data.size() && data[position] == '\n') ++position;
}

std::string readQuotedItem(std::string_view data, std::size_t& position) {
  std::string item;
  ++position;  // the opening quote
  while (position < data.size() && data[position] != '"') {
    if (data[position] != '\0') item += data[position];
    ++position;
  }
  if (position < data.size()) ++position;  // the closing quote
  while (position < data.size() && data[position] == ' ') ++position;
  if (position < data.size()) {
    if (data[position] == ',') {
      ++position;
    } else if (data[position] == '\r') {
      consumeLineEnd(data, position);
    }
  }
  return item;
}

std::string readPlainItem(std::string_view data, std::size_t& position) {
  std::string item;
  bool afterDroppedLineFeed = false;
  while (position < data.size()) {
    const char c = data[position];
    if (c == ',') {
      ++position;
      break;
    }
    if (c == '\r') {
      if (afterDroppedLineFeed) {
        // A CR after dropped LFs is dropped too and does not end the item.
        afterDroppedLineFeed = false;
        ++position;
        continue;
      }
      consumeLineEnd(data, position);
      break;
    }
    ++position;
    if (c == '\n') {
      afterDroppedLineFeed = true;
      continue;
    }
    afterDroppedLineFeed = false;
    if (c != '\0') item += c;
  }
  const std::size_t first = item.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const std::size_t last = item.find_last_not_of(' ');
  return item.substr(first, last - first + 1);
}

std::string trimTrailingBlanks(std::string text) {
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

}  // namespace

std::optional<std::string> readNameItem(std::string_view data, std::size_t& position) {
  data = data.substr(0, data.find(kEndOfFile));
  while (position < data.size() && data[position] == ' ') ++position;
  if (position >= data.size()) return std::nullopt;
  if (data[position] == '"') return readQuotedItem(data, position);
  return readPlainItem(data, position);
}

std::string nextNebulaName(NebulaNameSource& source) {
  if (!source.useNameFile) return std::string(builtInNebulaNames.at(source.builtInPosition++));
  std::optional<std::string> item = readNameItem(source.fileBytes, source.filePosition);
  if (!item) throw RunFailure("Input past end of file", "reading nebulae.txt");
  if (item->size() > source.maxLength) item->resize(source.maxLength);
  return trimTrailingBlanks(std::move(*item));
}

}  // namespace quorvex
