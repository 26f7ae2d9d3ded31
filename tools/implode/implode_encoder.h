// A small imploder (the compressing side of the PKWARE DCL format that
// dcl::explode expands), for tests and benchmarks that need streams of any
// size and content. It aims at being right and quick, not at the best ratio:
// hash-chain matching with one step of lazy evaluation.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::imploder {

// Implodes `data` into one complete stream: the two header bytes, the items
// and the end code, the last byte padded with zero bits. `asciiLiterals`
// selects the coded-literal mode (header byte 1) instead of raw 8-bit
// literals (byte 0); `dictionaryBits` is 4, 5 or 6 (a window of 1024, 2048
// or 4096 bytes), anything else throws std::invalid_argument.
std::string implode(std::string_view data, bool asciiLiterals, int dictionaryBits);

}  // namespace tarvelin::imploder
