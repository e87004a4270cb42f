#pragma once
// Every test binary checks after each test that no main-thread callback threw (see
// test_main.cpp). A test that makes callbacks throw on purpose says how many.

#include <cstddef>

void allowThrownCallbacks(std::size_t count);
