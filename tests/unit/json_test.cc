#include "platform/json.h"

#include <gtest/gtest.h>

TEST(Json, Placeholder) { json::Value v; EXPECT_FALSE(json::decode("{}", v)); }
