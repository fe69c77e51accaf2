// The recording outputter that the tree tests read copies through.
#include <gtest/gtest.h>

#include "recording_outputter.h"
#include "tests/support/recording_situation.h"

// Sends three events to an outputter told to fail at index 2. The first two are recorded, and the
// third answers 1 and leaves no line behind.
TEST(RecordingOutputter, RecordsEventsAndFailsWhereTold)
{
    RecordingSituation s;
    RecordingOutputter out;
    EQName name;
    name.prefix = "p";
    name.uri = "u";
    name.local = "a";
    out.failAt = 2;
    EXPECT_EQ(out.startElement(s, name), 0);
    EXPECT_EQ(out.addNamespace(s, Str("p"), Str("u"), 1), 0);
    EXPECT_EQ(out.writeTextChars(s, "x"), 1);
    EXPECT_EQ(out.events, (std::vector<std::string>{"start p:a {u}", "ns p=u hidden"}));
}
