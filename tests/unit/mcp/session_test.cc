#include "mcp/session.h"

#include <gtest/gtest.h>

namespace {

// What each revision changes in the answers follows from the era alone, so
// every answer of a request agrees on it.
TEST(Era, FeaturesFollowTheRevision) {
  struct Case {
    Era era;
    bool toolTitle, structuredContent, resourceLinks, schemaDialectNamed, batches, argumentErrorsAsResults;
  };
  const Case cases[] = {
      {Era{false, "2025-03-26"}, false, false, false, true, true, false},
      {Era{false, "2025-06-18"}, true, true, true, true, false, false},
      {Era{false, "2025-11-25"}, true, true, true, false, false, true},
      {Era{true, kModernVersion}, true, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.era.version);
    EXPECT_EQ(c.era.toolTitle, c.toolTitle);
    EXPECT_EQ(c.era.structuredContent, c.structuredContent);
    EXPECT_EQ(c.era.resourceLinks, c.resourceLinks);
    EXPECT_EQ(c.era.schemaDialectNamed, c.schemaDialectNamed);
    EXPECT_EQ(c.era.batches, c.batches);
    EXPECT_EQ(c.era.argumentErrorsAsResults, c.argumentErrorsAsResults);
  }
}

}  // namespace
