// SPDX-License-Identifier: GPL-3.0-or-later
// The process's one trust store: OpenSSL's default store (the certificates of SSL_CERT_FILE, else
// the system's bundle, and those of SSL_CERT_DIR, else the system's folder, looked up by hash when
// a chain needs one), built once and shared by every connection, and built anew when the files it
// comes from change.
#pragma once

#include <openssl/ssl.h>

namespace kestrand {

/// Makes the process's trust store the store of `context`, keeping the verification flags that
/// its own store had. The store is built at the first call, and again at a later one when the
/// bundle or a folder it comes from has changed (their status: modification and change times,
/// size, file identity; a folder changes when a certificate is added, removed or renamed), or the
/// variables name others. Thread-safe; a call costs two stat calls unless the store is built anew.
/// Return: false when the store cannot be built.
bool use_process_trust_store(SSL_CTX* context);

}  // namespace kestrand
