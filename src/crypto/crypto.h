// orvex_crypto: Argon2id key derivation, XChaCha20-Poly1305 and the archive's
// encrypted chunk stream, wiped secret buffers, and the reading password.
// Ownership: the stream layers own the layer below them and wipe their keys.
// Threads: everything runs on the caller's thread (libargon2 joins its lane
// helpers before derive_key returns). Errors: IoError values (see each header);
// get_read_password alone returns a CommandError, because its messages are
// the user's.
#pragma once

#include "crypto/aead.h"
#include "crypto/chunk_stream.h"
#include "crypto/kdf.h"
#include "crypto/read_password.h"
#include "crypto/secret.h"
