"""The password cipher: AES-256-CBC with PKCS#7 padding, Base64 text with CR LF every 76 chars.

The client sends passwords enciphered with a fixed key and vector; the stand-in deciphers them
through the system's libcrypto (ctypes, EVP interface). The key is the first 32 bytes of the key
text and the vector the first 16 bytes of the vector text; both are settings whose defaults
are the values the client uses.
"""

from __future__ import annotations

import base64
import binascii
import ctypes
import ctypes.util
import threading

DEFAULT_PASSWORD_KEY = "qZt7;Lw+Rk0^Pm=Ys8~Hd4]Vn2*Xc6_JE"
DEFAULT_PASSWORD_IV = "&&&*qx~~d5293174"


class CipherError(Exception):
    """The text does not decipher (not Base64, not whole blocks, or padding that does not check)."""


class _LibCrypto:
    _lock = threading.Lock()
    _lib = None

    @classmethod
    def get(cls):
        with cls._lock:
            if cls._lib is None:
                name = ctypes.util.find_library("crypto") or "libcrypto.so.3"
                lib = ctypes.CDLL(name)
                lib.EVP_CIPHER_CTX_new.restype = ctypes.c_void_p
                lib.EVP_CIPHER_CTX_free.argtypes = [ctypes.c_void_p]
                lib.EVP_aes_256_cbc.restype = ctypes.c_void_p
                for init in (lib.EVP_DecryptInit_ex, lib.EVP_EncryptInit_ex):
                    init.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                     ctypes.c_char_p, ctypes.c_char_p]
                for update in (lib.EVP_DecryptUpdate, lib.EVP_EncryptUpdate):
                    update.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                       ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_int]
                for final in (lib.EVP_DecryptFinal_ex, lib.EVP_EncryptFinal_ex):
                    final.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                      ctypes.POINTER(ctypes.c_int)]
                cls._lib = lib
            return cls._lib


class PasswordCipher:
    def __init__(self, key_text: str = DEFAULT_PASSWORD_KEY,
                 iv_text: str = DEFAULT_PASSWORD_IV) -> None:
        key = key_text.encode("utf-8")
        iv = iv_text.encode("utf-8")
        if len(key) < 32 or len(iv) < 16:
            raise ValueError("the password key needs 32 bytes and the vector 16")
        self._key = key[:32]
        self._iv = iv[:16]

    def _run(self, data: bytes, encrypt: bool) -> bytes:
        lib = _LibCrypto.get()
        ctx = lib.EVP_CIPHER_CTX_new()
        if not ctx:
            raise MemoryError("EVP_CIPHER_CTX_new failed")
        try:
            init = lib.EVP_EncryptInit_ex if encrypt else lib.EVP_DecryptInit_ex
            update = lib.EVP_EncryptUpdate if encrypt else lib.EVP_DecryptUpdate
            final = lib.EVP_EncryptFinal_ex if encrypt else lib.EVP_DecryptFinal_ex
            if init(ctx, lib.EVP_aes_256_cbc(), None, self._key, self._iv) != 1:
                raise CipherError("the cipher does not start")
            out = ctypes.create_string_buffer(len(data) + 32)
            produced = ctypes.c_int(0)
            if update(ctx, out, ctypes.byref(produced), data, len(data)) != 1:
                raise CipherError("the cipher refuses the data")
            total = produced.value
            tail = ctypes.c_int(0)
            if final(ctx, ctypes.cast(ctypes.byref(out, total), ctypes.c_char_p),
                     ctypes.byref(tail)) != 1:
                raise CipherError("the enciphered text does not decipher (bad padding)")
            return out.raw[:total + tail.value]
        finally:
            lib.EVP_CIPHER_CTX_free(ctx)

    def encrypt_text(self, text: str) -> str:
        """Base64 of the enciphered UTF-8 bytes, CR LF after every 76 characters."""
        encoded = base64.b64encode(self._run(text.encode("utf-8"), True)).decode("ascii")
        return "\r\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76))

    def decrypt_text(self, text: str) -> str:
        compact = "".join(text.split())
        try:
            data = base64.b64decode(compact, validate=True)
        except (binascii.Error, ValueError) as error:
            raise CipherError("the enciphered text is not Base64") from error
        if not data or len(data) % 16:
            raise CipherError("the enciphered text is not whole cipher blocks")
        try:
            return self._run(data, False).decode("utf-8")
        except UnicodeDecodeError as error:
            raise CipherError("the deciphered text is not UTF-8") from error
