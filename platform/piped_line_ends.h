#pragma once
// Answers piped in rather than typed end their lines with LF, CR or CR LF;
// each of those is one Enter (CR), never two.

namespace quorvex {

struct PipedLineEnds {
  bool afterCr = false;

  // The key that the piped byte `byte` stands for, or -1 when it is the LF
  // of a CR LF, which stands for nothing.
  int keyOf(int byte) {
    const bool secondHalf = afterCr && byte == '\n';
    afterCr = byte == '\r';
    if (byte != '\n') return byte;
    return secondHalf ? -1 : '\r';
  }
};

}  // namespace quorvex
