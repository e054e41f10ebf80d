// orvex_crypto: Argon2id key derivation, XChaCha20-Poly1305 and the archive's
// encrypted chunk stream, and wiped secret buffers.
// Ownership: the stream layers own the layer below them and wipe their keys.
// Threads: everything runs on the caller's thread (libargon2 joins its lane
// helpers before derive_key returns). Errors: IoError values (see each header).
// Nothing here talks to the console: the reading password is asked for by
// the console program (cli/read_password.h) or given by a window.
#pragma once

#include "crypto/aead.h"
#include "crypto/chunk_stream.h"
#include "crypto/kdf.h"
#include "crypto/secret.h"
