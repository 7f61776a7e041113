// The password shown after a success leaves no copy in the shell's own memory: the message is
// formatted through the class layer's string, which the dialog wipes once the box is closed. This
// program replaces the C++ heap (operator new and delete) so that every block handed back is
// searched before it is freed, so it runs on its own.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "app/framework/simple_string.h"
#include "form/string_table.h"

namespace {

// Shaped like the engine's passwords; any text that occurs nowhere else serves.
constexpr char PASSWORD[] = "k7m2p9qrst3x";

// Watches every block handed back through operator delete while a check is under way.
struct freed_block_watch {
  bool active = false;
  std::size_t min_wiped_size = 0;  // freed blocks at least this big are counted when all zero
  int wiped_blocks = 0;
  int leaked_blocks = 0;  // freed blocks that held the password
};
freed_block_watch g_watch;

// Any six characters of the password in a row count: emptying a string zeroes its first byte.
constexpr std::size_t PIECE_LEN = 6;

bool holds_password_piece(const unsigned char* begin, const unsigned char* end) {
  const std::size_t password_len = std::strlen(PASSWORD);
  for (std::size_t at = 0; at + PIECE_LEN <= password_len; ++at) {
    if (std::search(begin, end, PASSWORD + at, PASSWORD + at + PIECE_LEN) != end) {
      return true;
    }
  }
  return false;
}

// The size goes in front of each block, so a freed block can be searched whole.
constexpr std::size_t BLOCK_HEADER_SIZE = 16;

void inspect_released_block(const unsigned char* data, std::size_t size) {
  if (!g_watch.active) {
    return;
  }
  if (holds_password_piece(data, data + size)) {
    ++g_watch.leaked_blocks;
  }
  if (g_watch.min_wiped_size != 0 && size >= g_watch.min_wiped_size &&
      std::all_of(data, data + size, [](unsigned char c) { return c == 0; })) {
    ++g_watch.wiped_blocks;
  }
}

void* watched_allocate(std::size_t size) noexcept {
  auto* start = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER_SIZE));
  if (start == nullptr) {
    return nullptr;
  }
  std::memcpy(start, &size, sizeof size);
  return start + BLOCK_HEADER_SIZE;
}

void watched_release(void* user) noexcept {
  if (user == nullptr) {
    return;
  }
  unsigned char* start = static_cast<unsigned char*>(user) - BLOCK_HEADER_SIZE;
  std::size_t size = 0;
  std::memcpy(&size, start, sizeof size);
  inspect_released_block(static_cast<unsigned char*>(user), size);
  std::free(start);
}

void* allocate_or_throw(std::size_t size) {
  void* user = watched_allocate(size);
  if (user == nullptr) {
    throw std::bad_alloc();
  }
  return user;
}

// Valgrind puts its own operator new and delete in place of the ones below, so under it no
// block passes the watch.
bool heap_is_watched() { return RUNNING_ON_VALGRIND == 0; }

// The raw bytes of a string object: a short text lives inside it, not on the heap.
bool object_holds_password(const CSimpleString& text) {
  const auto* start = reinterpret_cast<const unsigned char*>(&text);
  return holds_password_piece(start, start + sizeof text);
}

std::string success_message_format() {
  const char* format = load_string(IDS_GENERATION_SUCCEEDED);
  return format != nullptr ? format : "";
}

// The success message as the dialog formats it: the password, the .p12 path, the format name.
// The format comes from the string table there too, out of the compiler's sight.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void format_success_message(CSimpleString* text) {
  text->Format(success_message_format().c_str(), PASSWORD,
               "C:\\Users\\operator\\Documents\\Norvik Textlane\\TxlanePekarna Usti12345678.p12",
               load_string(IDS_FORMAT_AES256));
}
#pragma GCC diagnostic pop

struct wipe_case {
  const char* name;
  const char* earlier_text;  // what the string held before the formatting
  bool password_alone;       // formatted with "%s" only: short enough to live inside the object
};

TEST(ShellSecretHygiene, TheWatchFindsAMessageFreedWithoutWiping) {
  if (!heap_is_watched()) {
    GTEST_SKIP() << "valgrind replaces operator new and delete";
  }
  g_watch = freed_block_watch{};
  g_watch.active = true;
  {
    CSimpleString text;
    format_success_message(&text);
    ASSERT_NE(std::strstr(text, PASSWORD), nullptr);
  }
  g_watch.active = false;
  EXPECT_GE(g_watch.leaked_blocks, 1);
}

TEST(ShellSecretHygiene, AWipedMessageLeavesNoCopyOfThePassword) {
  if (!heap_is_watched()) {
    GTEST_SKIP() << "valgrind replaces operator new and delete";
  }
  const std::string longer(400, 'w');
  const wipe_case cases[] = {
      // The success message on its own heap buffer, as the dialog shows it.
      {"success message", "", /*password_alone=*/false},
      // Formatted over a longer text: the message shares the buffer with what was there.
      {"over a longer text", longer.c_str(), false},
      // Formatted over a shorter text: the buffer grows while the password goes in.
      {"over a shorter text", "short", false},
      // A text small enough to stay inside the string object.
      {"password alone", "", /*password_alone=*/true},
  };
  for (const wipe_case& row : cases) {
    SCOPED_TRACE(row.name);
    g_watch = freed_block_watch{};
    CSimpleString text(row.earlier_text);
    g_watch.active = true;
    if (row.password_alone) {
      text.Format("%s", PASSWORD);
    } else {
      format_success_message(&text);
      g_watch.min_wiped_size = static_cast<std::size_t>(text.GetLength());
    }
    ASSERT_NE(std::strstr(text, PASSWORD), nullptr) << "the password was formatted in";
    text.SecureEmpty();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(object_holds_password(text));
    g_watch.active = false;

    EXPECT_EQ(g_watch.leaked_blocks, 0) << "freed blocks held the password";
    if (!row.password_alone) {
      EXPECT_GE(g_watch.wiped_blocks, 1) << "no zeroed block of the message's size was freed";
    }
  }
}

// Wiping an empty string, or one twice, is harmless.
TEST(ShellSecretHygiene, SecureEmptyOfAnEmptyStringLeavesItEmpty) {
  CSimpleString text;
  text.SecureEmpty();
  EXPECT_TRUE(text.IsEmpty());
  text.SecureEmpty();
  EXPECT_STREQ(text.GetString(), "");
}

}  // namespace

// Never inlined: valgrind can then replace every one of them, not only those called through the
// symbol, and no block is allocated by one heap and freed by the other.
[[gnu::noinline]] void* operator new(std::size_t size) { return allocate_or_throw(size); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return allocate_or_throw(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return watched_allocate(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return watched_allocate(size);
}
[[gnu::noinline]] void operator delete(void* user) noexcept { watched_release(user); }
[[gnu::noinline]] void operator delete[](void* user) noexcept { watched_release(user); }
[[gnu::noinline]] void operator delete(void* user, std::size_t) noexcept { watched_release(user); }
[[gnu::noinline]] void operator delete[](void* user, std::size_t) noexcept {
  watched_release(user);
}
[[gnu::noinline]] void operator delete(void* user, const std::nothrow_t&) noexcept {
  watched_release(user);
}
[[gnu::noinline]] void operator delete[](void* user, const std::nothrow_t&) noexcept {
  watched_release(user);
}
