#pragma once
// Reading and writing a whole document with -k, for the tests of the values
// that hold every form of a key: a failure is reported by the test and gives
// a null config or whatever was written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "common/io.hpp"
#include "compose/model/config.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"

namespace stacksew::compose::keep_all_io {

inline std::unique_ptr<Config> readKeepAll(const std::string& text) {
    StringSource source(text);
    auto config = ReadConfig(source, ReadOptions{.keepAll = true});
    EXPECT_TRUE(config.has_value()) << config.error().text;
    return config ? std::move(*config) : nullptr;
}

inline std::string writeKeepAll(const Config& config) {
    StringOutput out;
    EXPECT_TRUE(WriteConfig(config, out, WriteOptions{.keepAll = true}).has_value());
    return out.text;
}

}  // namespace stacksew::compose::keep_all_io
