#include "nebulae/nebula_names.h"

#include "errors/run_failure.h"

namespace quorvex {

// Handed out in this order. An entry too few would still compile and leave an empty name at the
// end.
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
  // Callers stop at kEnd without taking the byte, so a 1A stays next and later calls end there
  // too.
  const int c = file.peek();
  return c == kEndOfFile ? ByteSource::kEnd : c;
}

bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

// Takes one line end: CR or LF, and the other one of the pair right after it.
void takeLineEnd(ByteSource& file) {
  const int first = peekByte(file);
  file.take();
  const int second = peekByte(file);
  // CR LF is one line end but LF LF is two, so an empty line gives an empty name.
  if (isLineEnd(second) && second != first) file.take();
}

std::string trimTrailingBlanks(std::string text) {
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// An item as read: `open` when the input ended inside it, before its
// closing quote or its separator.
struct NameItem {
  std::string text;
  bool quoted = false;
  bool open = false;
};

NameItem readQuotedItem(ByteSource& file, std::size_t keep) {
  NameItem item{{}, true, false};
  file.take();  // the opening quote
  int c = peekByte(file);
  while (c != ByteSource::kEnd && c != '"') {
    if (c != '\0' && item.text.size() < keep) item.text += static_cast<char>(c);
    file.take();
    c = peekByte(file);
  }
  if (c == ByteSource::kEnd) {
    item.open = true;
    return item;
  }
  file.take();  // the closing quote
  while ((c = peekByte(file)) == ' ') file.take();
  if (c == ',') {
    file.take();
  } else if (isLineEnd(c)) {
    takeLineEnd(file);
  }
  return item;
}

NameItem readPlainItem(ByteSource& file, std::size_t keep) {
  NameItem item;
  item.open = true;
  bool started = false;  // blanks and tabs at the start are no part of the item
  for (int c = peekByte(file); c != ByteSource::kEnd; c = peekByte(file)) {
    if (c == ',') {
      file.take();
      item.open = false;
      break;
    }
    if (isLineEnd(c)) {
      takeLineEnd(file);
      item.open = false;
      break;
    }
    file.take();
    if (c == '\0') continue;
    started = started || (c != ' ' && c != '\t');
    if (started && item.text.size() < keep) item.text += static_cast<char>(c);
  }
  item.text = trimTrailingBlanks(std::move(item.text));
  return item;
}

std::optional<NameItem> readItem(ByteSource& file, std::size_t keep) {
  int c = peekByte(file);
  while (c == ' ') {
    file.take();
    c = peekByte(file);
  }
  if (c == ByteSource::kEnd) return std::nullopt;
  if (c == '"') return readQuotedItem(file, keep);
  return readPlainItem(file, keep);
}

// True when the read limit of `file` has cut `item` short: the item was
// still open at the bound, and the byte behind it would have gone on with
// it rather than closed it.
bool cutByTheBound(const ByteSource& file, const NameItem& item) {
  if (!item.open || !file.stoppedAtLimit()) return false;
  const int next = file.byteAtLimit();
  if (next == kEndOfFile) return false;
  if (item.quoted) return next != '"';
  return next != ',' && !isLineEnd(next);
}

}  // namespace

std::optional<std::string> readNameItem(ByteSource& file, std::size_t keep) {
  std::optional<NameItem> item = readItem(file, keep);
  if (!item) return std::nullopt;
  return std::move(item->text);
}

std::string nextNebulaName(NebulaNameSource& source) {
  if (!source.useNameFile) return std::string(builtInNebulaNames.at(source.builtInPosition++));
  // Cutting as the item is read gives the same name as cutting it whole:
  // the blanks at the end of the item are the blanks at the end of its cut.
  std::optional<NameItem> item = readItem(*source.file, source.maxLength);
  const std::size_t nebula = ++source.fileNamesTaken;
  if (!item && source.file->stoppedAtLimit()) {
    throw RunFailure("Input past end of file (" + source.place + "): only its first " +
                     std::to_string(kNameFileReadLimit >> 20) + " MiB is read, and it holds no name for nebula " +
                     std::to_string(nebula) + " of " + std::to_string(kNebulaCount));
  }
  if (!item) throw RunFailure("Input past end of file", source.place);
  std::string name = trimTrailingBlanks(std::move(item->text));
  if (cutByTheBound(*source.file, *item) && name.size() < source.maxLength && source.cutShortNebula == 0) {
    source.cutShortNebula = nebula;
    source.cutShortName = name;
  }
  return name;
}

}  // namespace quorvex
