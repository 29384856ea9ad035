#pragma once

#include <string>

namespace QZ::Json {

inline constexpr char kNotValid[] = "Not a valid JSON.";
inline constexpr char kNotValidString[] = "Not a valid JSON string.";
inline constexpr char kCannotOpenToRead[] = "Cannot open json file.";
inline constexpr char kCannotOpenToWrite[] = "Cannot open JSON file.";
inline constexpr char kAlreadyExists[] = "JSON File already exist.";
inline constexpr char kCannotWrite[] = "Fail to write a valid JSON.";
inline constexpr char kNotLocked[] = "JSON File is not properly locked.";
inline constexpr char kAlreadyHeld[] = "JSON File is already held by this thread.";

inline std::string withPath(const char* message, const std::string& path) {
    return message + ("\r\n" + path);
}

}  // namespace QZ::Json
