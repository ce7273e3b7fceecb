/* The shared library the native-call tests load: small C functions of the
   argument and result kinds scripts bind, and a counter of the calls made
   into it, so a test can tell that a refused call never arrived. */
#include <fenv.h>
#include <stdbool.h>
#include <stdint.h>
#include <string.h>
#include <uchar.h>
#include <wchar.h>

static int call_count = 0;

/* Some libraries change the floating-point environment when they load; the
   loader must give the program its own back. */
__attribute__((constructor)) static void change_rounding(void) { fesetround(FE_TOWARDZERO); }

int calls(void) { return call_count; }

int add(int a, int b) {
  ++call_count;
  return a + b;
}

int sum(const int* values, int count) {
  ++call_count;
  if (values == NULL) return -1;
  int total = 0;
  for (int i = 0; i < count; ++i) total += values[i];
  return total;
}

/* -1 for a null pointer. */
int len(const char* text) {
  ++call_count;
  return text == NULL ? -1 : (int)strlen(text);
}

int len16(const char16_t* text) {
  ++call_count;
  if (text == NULL) return -1;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int wlen(const wchar_t* text) {
  ++call_count;
  return text == NULL ? -1 : (int)wcslen(text);
}

/* The first code unit of a UTF-16 text, to tell its encoding. */
int first16(const char16_t* text) {
  ++call_count;
  return text == NULL ? -1 : text[0];
}

/* The first code point of a UTF-32 text. */
long firstw(const wchar_t* text) {
  ++call_count;
  return text == NULL ? -1 : (long)text[0];
}

long neg(long value) {
  ++call_count;
  return -value;
}

double deref(const double* value) {
  ++call_count;
  return value == NULL ? -1 : *value;
}

/* Changes the caller's storage; the script's own value stays. */
int bump(int* value) {
  ++call_count;
  if (value == NULL) return -1;
  return ++*value;
}

int64_t add64(int64_t a, int64_t b) {
  ++call_count;
  return a + b;
}

uint64_t max_u64(void) {
  ++call_count;
  return UINT64_MAX;
}

float half(float value) {
  ++call_count;
  return value / 2;
}

short twice_short(short value) {
  ++call_count;
  return (short)(value * 2);
}

bool negate(bool value) {
  ++call_count;
  return !value;
}

unsigned char low_byte(unsigned int value) {
  ++call_count;
  return (unsigned char)value;
}

/* The total length of `count` texts; a null entry counts 100. */
int join_len(const char* const* texts, int count) {
  ++call_count;
  if (texts == NULL) return -1;
  int total = 0;
  for (int i = 0; i < count; ++i) total += texts[i] == NULL ? 100 : (int)strlen(texts[i]);
  return total;
}

/* The sum of `count` integers each behind its own pointer. */
int sum_refs(int* const* values, int count) {
  ++call_count;
  if (values == NULL) return -1;
  int total = 0;
  for (int i = 0; i < count; ++i) total += *values[i];
  return total;
}

int count_true(const bool* values, int count) {
  ++call_count;
  int total = 0;
  for (int i = 0; i < count; ++i) total += values[i] ? 1 : 0;
  return total;
}

const char* greet(void) {
  ++call_count;
  return "hello, äb";
}

const char* nothing(void) {
  ++call_count;
  return NULL;
}

const char16_t* greet16(void) {
  ++call_count;
  return u"hi ä";
}

const wchar_t* greetw(void) {
  ++call_count;
  return L"hi \U0001F600";
}

void touch(void) { ++call_count; }

void* some_pointer(void) {
  ++call_count;
  return &call_count;
}

/* A status-returning function: the quotient through the last argument. */
int32_t safe_div(int a, int b, int* quotient) {
  ++call_count;
  if (b == 0) return (int32_t)0x80070057u;
  *quotient = a / b;
  return 0;
}

int32_t safe_touch(void) {
  ++call_count;
  return 1;
}
