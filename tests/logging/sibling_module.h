/*
 * Declares the functions with default visibility, so that other modules can link them.
 */
#pragma once

[[gnu::visibility("default")]] int readAt(const int* address);
[[gnu::visibility("default")]] int divide(int dividend, int divisor);
[[gnu::visibility("default")]] int recurse(int depth);
