// SPDX-License-Identifier: GPL-3.0-or-later
// The process's trust store: one store for every TLS context, built anew when the bundle or the
// folder it comes from changes, or when the variables name others.
#include "http/trust_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrand {
namespace {

// Sets an environment variable for the scope of a test, and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct ContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// New TLS contexts, kept for the test's length, and with them every store they hold, so that a new
// store can never have an old one's address.
class Contexts {
 public:
  // The store that a new context gets.
  X509_STORE* store_of_a_new_one() {
    contexts_.emplace_back(SSL_CTX_new(TLS_client_method()));
    EXPECT_TRUE(use_process_trust_store(contexts_.back().get()));
    return SSL_CTX_get_cert_store(contexts_.back().get());
  }

 private:
  std::vector<std::unique_ptr<SSL_CTX, ContextDeleter>> contexts_;
};

void move_modification_time(const std::filesystem::path& path, int seconds) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const struct timespec times[2] = {info.st_atim, {info.st_mtim.tv_sec + seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TrustStore, OneStoreServesEveryContextUntilItsFilesChange) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "trust_store_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "certs");
  std::filesystem::create_directories(dir / "other");
  const std::filesystem::path bundle = dir / "bundle.pem";
  std::ofstream(bundle) << "";
  ScopedVariable file("SSL_CERT_FILE", bundle.string());
  ScopedVariable folder("SSL_CERT_DIR", (dir / "certs").string() + ":" + (dir / "other").string());

  Contexts contexts;
  const auto store_of_a_new_context = [&] { return contexts.store_of_a_new_one(); };
  X509_STORE* const first = store_of_a_new_context();
  EXPECT_EQ(store_of_a_new_context(), first) << "nothing changed";

  move_modification_time(bundle, 10);
  X509_STORE* const after_bundle = store_of_a_new_context();
  EXPECT_NE(after_bundle, first) << "the bundle changed";
  EXPECT_EQ(store_of_a_new_context(), after_bundle);

  std::ofstream(dir / "other" / "0a1b2c3d.0") << "";
  X509_STORE* const after_folder = store_of_a_new_context();
  EXPECT_NE(after_folder, after_bundle) << "a certificate came into the second folder";

  folder.set((dir / "certs").string());
  X509_STORE* const after_variable = store_of_a_new_context();
  EXPECT_NE(after_variable, after_folder) << "SSL_CERT_DIR names other folders";
  EXPECT_EQ(store_of_a_new_context(), after_variable);

  std::filesystem::remove(bundle);
  EXPECT_NE(store_of_a_new_context(), after_variable) << "the bundle is gone";
}

}  // namespace
}  // namespace kestrand
