#pragma once
// A temporary QUORVIX_HOME for one test: made fresh in the constructor, removed (with the
// previous value of the variable restored) in the destructor.
//
//   TEST(Storage, Something) { qvx::test::TempHome home; ... files::documentsDirectory() ... }
// or as a fixture base: class MyTest : public ::testing::Test { qvx::test::TempHome home_; };

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace qvx::test {

class TempHome {
public:
    TempHome() {
        if (const char* old = std::getenv("QUORVIX_HOME")) previous_ = std::string(old);
        std::random_device device;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("quorvix-test-" + std::to_string(device()));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                break;
            }
        }
        ::setenv("QUORVIX_HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
        if (previous_) ::setenv("QUORVIX_HOME", previous_->c_str(), 1);
        else ::unsetenv("QUORVIX_HOME");
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace qvx::test
