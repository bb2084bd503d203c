// The media keys' app commands and the names of the commands sent to the
// application.
#include <gtest/gtest.h>

#include <string>

#include "media/app_command_table.h"
#include "media/media_command.h"

namespace {

TEST(AppCommandTableTest, TheSixMediaKeysBecomeCommandsAndNothingElseDoes) {
  struct Entry {
    unsigned app_command;
    const char* command;
  };
  // APPCOMMAND_MEDIA_* as the system numbers them.
  const Entry media_keys[] = {{14, "playPause"}, {46, "play"}, {47, "pause"},
                              {13, "stop"},      {11, "next"}, {12, "previous"}};
  for (const Entry& entry : media_keys) {
    const std::optional<MediaCommand> command = MediaCommandForAppCommand(entry.app_command);
    ASSERT_TRUE(command) << entry.app_command;
    EXPECT_STREQ(MediaCommandName(*command), entry.command);
    EXPECT_EQ(MediaCommandFromNumber(MediaCommandNumber(*command)), command);
  }
  // Volume, browser keys, record, fast forward, rewind, channel: the
  // system's default handling keeps them.
  for (const unsigned other : {0u, 1u, 7u, 8u, 9u, 10u, 15u, 48u, 49u, 50u, 51u, 52u, 0xFFFFu}) {
    EXPECT_FALSE(MediaCommandForAppCommand(other)) << other;
  }
  EXPECT_FALSE(MediaCommandFromNumber(0));
  EXPECT_FALSE(MediaCommandFromNumber(7));
  EXPECT_FALSE(MediaCommandFromNumber(~0ULL));
}

}  // namespace
