#include <gtest/gtest.h>
#include "engine/ppmd.h"
TEST(Ppmd, Placeholder) {}
