#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <qz/core/api.h>

// Small chores of text handling, on bytes. "CS" compares exactly; "CI" folds ASCII letters only.
// Comparisons and searches read a text up to its first zero byte, and take null as an empty text.

QZ_API bool qzEmptyString(const std::string& text);
QZ_API bool qzEmptyString(const char* text);

QZ_API bool qzEqualStrings(const std::string& first, const std::string& second, bool caseSensitive);
QZ_API bool qzEqualStrings(const char* first, const char* second, bool caseSensitive);
QZ_API bool qzEqualStringsCI(const std::string& first, const std::string& second);
QZ_API bool qzEqualStringsCI(const char* first, const char* second);
QZ_API bool qzEqualStringsCS(const std::string& first, const std::string& second);
QZ_API bool qzEqualStringsCS(const char* first, const char* second);

/// -1, 0 or 1, by the first byte that differs. Without case, letters count as lower-case.
QZ_API int qzCompareStrings(const char* first, const char* second, bool caseSensitive);
QZ_API int qzCompareStringsCS(const char* first, const char* second);
QZ_API int qzCompareStringsCI(const char* first, const char* second);

/// -1, 0 or 1 in natural order: without case, numbers by value ("a2" before "a10") and before all
/// else, and "007" before "7". The platform has no order of its own, so the two are the same.
QZ_API int qzCompareStringsLogical(const char* first, const char* second);
QZ_API int qzCompareStringsLogical_NonNative(const char* first, const char* second);

// An empty needle is never found.
QZ_API bool qzContainStringCI(const std::string& text, const std::string& needle);
QZ_API bool qzContainStringCI(const char* text, const char* needle);
QZ_API bool qzContainStringCS(const std::string& text, const std::string& needle);
QZ_API bool qzContainStringCS(const char* text, const char* needle);
QZ_API bool qzPrefixStringCI(const std::string& text, const std::string& needle);
QZ_API bool qzPrefixStringCI(const char* text, const char* needle);
QZ_API bool qzPrefixStringCS(const std::string& text, const std::string& needle);
QZ_API bool qzPrefixStringCS(const char* text, const char* needle);
QZ_API bool qzSuffixStringCI(const std::string& text, const std::string& needle);
QZ_API bool qzSuffixStringCI(const char* text, const char* needle);
QZ_API bool qzSuffixStringCS(const std::string& text, const std::string& needle);
QZ_API bool qzSuffixStringCS(const char* text, const char* needle);

QZ_API bool qzFindStringInSet(const std::string& text, const std::set<std::string>& set, bool caseSensitive);
QZ_API bool qzFindTwoStringsInSet(const std::string& first, const std::string& second, const std::set<std::string>& set,
                                  bool caseSensitive);

// The pointer forms change the text in place.
QZ_API void qzToUpper(char* text);
QZ_API std::string qzToUpper(const std::string& text);
QZ_API char qzToUpper(const char& character);
QZ_API void qzToLower(char* text);
QZ_API std::string qzToLower(const std::string& text);
QZ_API char qzToLower(const char& character);

/// A copy that the caller frees with `delete[]`.
QZ_API char* qzCopyString(const char* text);

/// Removes spaces, tabs, carriage returns and line feeds from both ends.
QZ_API void qzTrimString(std::string& text);
QZ_API std::string qzTrimAsString(const std::string& text);

/// Replaces each `from`, left to right; a replacement is not searched again. An empty `from` changes nothing.
QZ_API std::string qzReplaceString(const std::string& text, const std::string& from, const std::string& to);

/// Collapses each run of `target` in `text` itself, and returns the text as it was before.
QZ_API std::string qzCombineConsecutiveTargetCharIntoOne(std::string& text, char target);

/// The text up to and including the first of the `separators`; `next`, unless null, receives its
/// length. Without a separator: the whole text, and 0.
QZ_API std::string qzFirstTokenString(const std::string& text, const std::string& separators, size_t* next);

/// Keeps empty pieces, except after a separator at the very end.
QZ_API std::vector<std::string> qzSplitString(const std::string& text, char separator);

/// The same for a sequence. A broken match restarts at the current byte, the start of a separator
/// at the very end is dropped, and an empty separator gives one piece for each byte.
QZ_API std::vector<std::string> qzSplitString(const std::string& text, const char* separator);

/// Splits a list of literals such as `'x,y', z`. A piece in single or double quotes, which may follow
/// `quotePrefix` (0 for none), ends only at its quote directly before a separator. A backslash
/// protects a quote, and stays in the piece.
QZ_API std::vector<std::string> qzSplitStringCheckQuote(const std::string& text, char separator, bool keepQuotes,
                                                        char quotePrefix);

/// Reads decimal `int`s up to the first thing that is none. Negative numbers wrap around.
QZ_API std::vector<unsigned int> qzSplitIntegerList(const std::string& text, char separator);

QZ_API std::string qzVectorToString(std::vector<std::string> pieces, const std::string& separator);

/// Each byte as eight binary digits.
QZ_API std::string qzByteStringToBinString(const std::string& bytes);

/// Formats as `printf` does, and cuts the result to 4095 bytes.
QZ_PRINTF_FORMAT(1) QZ_API std::string qzFormatString(const char* format, ...);

/// Joins with one slash: "api/" and "/docs" give "api/docs".
QZ_API std::string qzConcatURL(const std::string& base, const std::string& path);
QZ_API std::string qzConcatURL(std::vector<std::string> pieces);

/// A hash for tables, the same on every platform. It is not cryptographic.
QZ_API uint32_t qzHash(const char* data, size_t length);

/// Between Windows code pages and database charset names, such as 936 and "gbk". Whatever is unknown is UTF-8.
QZ_API std::string unsignedCharsetToString(unsigned int codePage);
QZ_API unsigned int unsignedCharsetFromString(const std::string& name);
