// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/trust_store.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {
namespace {

// What the store was built from, as stat saw it.
struct Source {
  std::string path;
  bool present = false;
  struct timespec modified {};
  struct timespec changed {};
  off_t size = 0;
  ino_t inode = 0;
  dev_t device = 0;

  friend bool operator==(const Source& a, const Source& b) {
    return a.path == b.path && a.present == b.present && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec && a.size == b.size && a.inode == b.inode &&
           a.device == b.device;
  }
};

Source source(std::string path) {
  Source s{std::move(path)};
  struct stat info {};
  if (stat(s.path.c_str(), &info) == 0) {
    s.present = true;
    s.modified = info.st_mtim;
    s.changed = info.st_ctim;
    s.size = info.st_size;
    s.inode = info.st_ino;
    s.device = info.st_dev;
  }
  return s;
}

// The bundle and the folders that OpenSSL's default store reads, as it names them: the variables
// (ignored in a set-user-ID process, as OpenSSL ignores them), else its built-in locations; the
// folders are a list separated by colons.
std::vector<Source> sources() {
  std::vector<Source> all;
  const char* file = secure_getenv(X509_get_default_cert_file_env());
  all.push_back(source(file != nullptr ? file : X509_get_default_cert_file()));
  const char* dirs = secure_getenv(X509_get_default_cert_dir_env());
  std::string_view list = dirs != nullptr ? dirs : X509_get_default_cert_dir();
  for (;;) {
    const std::size_t colon = list.find(':');
    if (!list.substr(0, colon).empty()) all.push_back(source(std::string(list.substr(0, colon))));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return all;
}

struct SharedStore {
  std::mutex mutex;
  X509_STORE* store = nullptr;
  std::vector<Source> sources;

  ~SharedStore() { X509_STORE_free(store); }
};

SharedStore& shared_store() {
  static SharedStore shared;
  return shared;
}

}  // namespace

bool use_process_trust_store(SSL_CTX* context) {
  std::vector<Source> now = sources();
  SharedStore& shared = shared_store();
  const std::lock_guard lock(shared.mutex);
  if (shared.store == nullptr || now != shared.sources) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr || X509_STORE_set_default_paths(store) != 1) {
      X509_STORE_free(store);
      return false;
    }
    X509_STORE_free(shared.store);
    shared.store = store;
    shared.sources = std::move(now);
  }
  // The context's own store may carry flags of libcurl's (a partial chain); they stay with the
  // context, whose flags are added to the store's when a chain is checked.
  const unsigned long flags =
      X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(SSL_CTX_get_cert_store(context)));
  if (flags != 0) X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context), flags);
  SSL_CTX_set1_cert_store(context, shared.store);
  return true;
}

}  // namespace kestrand
