#include "Interface/Shared/SingleInstance.h"

#include "Model/App/ApplicationFolders.h"
#include "TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tidewell::test;

// The lock names this process, its host and its program: like every other
// file in the application folder, for the user alone.
TEST(SingleInstance, itsLockFileIsForTheUserAlone)
{
    SingleInstance instance;
    ASSERT_EQ(instance.acquire(), SingleInstance::Outcome::First);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(applicationSupportFolder() + "/instance.lock").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
