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

constexpr int kEndOfFile = 0x1a;

// The next byte of the file, kEnd from the first 1A on.
int peekByte(ByteSource& file) {
  const int c = file.peek();
  return c == kEndOfFile ? ByteSource::kEnd : c;
}

bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

// Takes one line end: CR or LF, and the other one of the pair right after it.
void takeLineEnd(ByteSource& file) {
  const int first = peekByte(file);
  file.take();
  const int second = peekByte(file);
  if (isLineEnd(second) && second != first) file.take();
}

std::string readQuotedItem(ByteSource& file) {
  std::string item;
  file.take();  // the opening quote
  int c = peekByte(file);
  while (c != ByteSource::kEnd && c != '"') {
    if (c != '\0') item += static_cast<char>(c);
    file.take();
    c = peekByte(file);
  }
  if (c == ByteSource::kEnd) return item;
  file.take();  // the closing quote
  while ((c = peekByte(file)) == ' ') file.take();
  if (c == ',') {
    file.take();
  } else if (isLineEnd(c)) {
    takeLineEnd(file);
  }
  return item;
}

std::string readPlainItem(ByteSource& file) {
  std::string item;
  for (int c = peekByte(file); c != ByteSource::kEnd; c = peekByte(file)) {
    if (c == ',') {
      file.take();
      break;
    }
    if (isLineEnd(c)) {
      takeLineEnd(file);
      break;
    }
    file.take();
    if (c != '\0') item += static_cast<char>(c);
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

std::optional<std::string> readNameItem(ByteSource& file) {
  int c = peekByte(file);
  while (c == ' ') {
    file.take();
    c = peekByte(file);
  }
  if (c == ByteSource::kEnd) return std::nullopt;
  if (c == '"') return readQuotedItem(file);
  return readPlainItem(file);
}

std::string nextNebulaName(NebulaNameSource& source) {
  if (!source.useNameFile) return std::string(builtInNebulaNames.at(source.builtInPosition++));
  std::optional<std::string> item = readNameItem(*source.file);
  if (!item) throw RunFailure("Input past end of file", source.place);
  if (item->size() > source.maxLength) item->resize(source.maxLength);
  return trimTrailingBlanks(std::move(*item));
}

}  // namespace quorvex
