/* Compiles the SQLCipher amalgamation and stops the build when it lacks what the lane needs. */
#if !defined(SQLITE_HAS_CODEC) || !defined(SQLITE_ENABLE_FTS5) || !defined(SQLCIPHER_CRYPTO_OPENSSL)
#error "SQLCipher must be built with SQLITE_HAS_CODEC, SQLCIPHER_CRYPTO_OPENSSL and SQLITE_ENABLE_FTS5"
#endif

#include "sqlite3.c"

#if !defined(SQLCIPHER_H)
#error "the amalgamation carries no SQLCipher codec"
#endif
#if !defined(_FTS5INT_H)
#error "the amalgamation carries no FTS5"
#endif
