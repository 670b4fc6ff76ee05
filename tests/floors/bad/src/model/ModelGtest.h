#pragma once
#include <vector>
#include <cstdint>
#include <gtest/gtest.h>
