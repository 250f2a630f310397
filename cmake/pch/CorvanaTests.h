// The test programs' precompiled headers: the project's, and GoogleTest.
#pragma once
#include "Corvana.h"

#include <gtest/gtest.h>
