// The window-snapshot tool's command line: options are answered or refused, never taken for the PNG to write.
#include "RenderToolHarness.h"

namespace qsp::test::render
{
namespace
{
    class SnapshotTool : public RenderTool
    {
    protected:
        void SetUp() override
        {
            RenderTool::SetUp();
            // Saves the current working directory so TearDown can restore it; otherwise later
            // tests in the same process would keep running inside this fixture's folder.
            previous = juce::File::getCurrentWorkingDirectory();
            // Makes the fixture's folder the working directory, so a relative output name such as
            // out.png would resolve inside it.
            ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());
        }

        void TearDown() override
        {
            // Restores the directory before the base TearDown runs, in the reverse of SetUp's
            // order.
            previous.setAsCurrentWorkingDirectory();
            RenderTool::TearDown();
        }

        juce::File previous;
    };
}

TEST_F (SnapshotTool, OptionsAreAnsweredOrRefusedAndWriteNothing)
{
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* says;
    };
    // Each case pairs its arguments with the expected exit code and a substring of the output. The
    // fourth case puts an unknown option after a file name, and it must still be refused.
    const Case cases[] = {
        { { "--help" }, 0, "usage: quellspan-editor-snapshot OUT.png" },
        { { "-h" }, 0, "usage: quellspan-editor-snapshot OUT.png" },
        { { "--size", "2" }, 2, "unknown option --size" },
        { { "out.png", "-1" }, 2, "unknown option -1" },
        { {}, 2, "usage:" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto run = runExecutable (QSP_SNAPSHOT_TOOL, c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        // This is checked after every case, so a case that answers or refuses but still writes a
        // file fails under its own trace.
        EXPECT_TRUE (filesInFolder().isEmpty()) << filesInFolder().joinIntoString (", ");
    }
}
}
