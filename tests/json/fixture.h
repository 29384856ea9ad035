/*
 * Gives each JSON test a service, a temporary folder and a file path in it; folder must stay
 * declared before path, which is built from it.
 */
#pragma once

#include <gmock/gmock.h>

#include <qz/qz.h>

#include "support/files.h"
#include "support/services.h"

class JsonFixture : public testing::Test {
protected:
    static std::string messageOf(int error) { return test::takeError(error).message; }

    const std::unique_ptr<ICSJsonService> service = test::own(test::app()->obtainCSJsonServiceFactory()->create());
    const test::TempDirectory folder;
    const std::string path = folder / "data.json";
};
