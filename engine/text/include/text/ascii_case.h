#pragma once
// The case of ASCII letters, whatever the C library's locale says: locale
// and encoding names, and the application title, fold A-Z and a-z only, and
// leave every other byte (a byte of a two-byte character too) as it is.
namespace okikae {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace okikae
