/*
 * Two fibers on one thread hand control back and forth through a shared struct while each keeps a
 * running sum on its own stack. The test's thread is converted into a fiber first, so there is
 * something to return to when the ping side finishes. The other tests convert a thread twice and
 * run a fiber whose large local block needs nearly all of its stack.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

constexpr int rounds = 1000;

struct PingPong {
  PlatformFiber* main = nullptr;
  PlatformFiber* ping = nullptr;
  PlatformFiber* pong = nullptr;
  std::string order;  // who ran, in turn, for the first rounds
  long ping_total = 0;
  long pong_total = 0;
  bool each_saw_itself = true;
};

// Each side sums on its own stack; the sums only come out right when every
// switch preserved the suspended fiber's locals.
void ping_entry(void* arg) {
  auto* game = static_cast<PingPong*>(arg);
  long total = 0;
  for (int i = 1; i <= rounds; ++i) {
    total += i;
    if (i <= 3) game->order += 'a';
    game->each_saw_itself &= platform_fiber_current() == game->ping;
    platform_fiber_switch(game->pong);
  }
  // The last switch to pong returns only after pong's round 1000, so pong_total is already stored
  // when control goes back to main.
  game->ping_total = total;
  platform_fiber_switch(game->main);
}

void pong_entry(void* arg) {
  auto* game = static_cast<PingPong*>(arg);
  long total = 0;
  // The loop has no exit: this entry never returns, and the fiber is deleted while suspended in
  // its switch.
  for (int i = 1;; ++i) {
    total += 2 * i;
    if (i <= 3) game->order += 'b';
    game->each_saw_itself &= platform_fiber_current() == game->pong;
    // Must come before the switch, since nothing resumes this fiber after round 1000.
    if (i == rounds) game->pong_total = total;
    platform_fiber_switch(game->ping);
  }
}

void fill_stack_entry(void* arg) {
  // Most of a 512 KiB stack; it only fits when the size asked for was honoured.
  volatile char block[384 * 1024];
  // One write every 4096 bytes, 96 in all, touches the block along its whole length.
  for (std::size_t i = 0; i < sizeof block; i += 4096) block[i] = 1;
  auto** main = static_cast<PlatformFiber**>(arg);
  platform_fiber_switch(*main);
}

}  // namespace

TEST(PlatformFiber, PingPongKeepsEachStackAndReturnsToMain) {
  PingPong game;
  game.main = platform_fiber_convert_thread();
  ASSERT_NE(game.main, nullptr);
  game.ping = platform_fiber_create(256 * 1024, ping_entry, &game);
  game.pong = platform_fiber_create(256 * 1024, pong_entry, &game);
  ASSERT_NE(game.ping, nullptr);
  ASSERT_NE(game.pong, nullptr);

  platform_fiber_switch(game.ping);

  EXPECT_EQ(platform_fiber_current(), game.main);
  EXPECT_EQ(game.order, "ababab");
  // With 1000 rounds ping sums to 500500; pong adds 2 * i, so it gets twice that, 1001000.
  EXPECT_EQ(game.ping_total, static_cast<long>(rounds) * (rounds + 1) / 2);
  EXPECT_EQ(game.pong_total, static_cast<long>(rounds) * (rounds + 1));
  EXPECT_TRUE(game.each_saw_itself);
  platform_fiber_delete(game.ping);
  platform_fiber_delete(game.pong);
}

TEST(PlatformFiber, ConvertingIsOncePerThread) {
  bool fiber_before = true;
  PlatformFiber* first = nullptr;
  PlatformFiber* second = nullptr;
  PlatformFiber* current = nullptr;
  // A new thread has no fiber yet, while the test runner's thread may have been converted by an
  // earlier test.
  std::thread worker([&] {
    fiber_before = platform_fiber_current() != nullptr;
    first = platform_fiber_convert_thread();
    second = platform_fiber_convert_thread();
    current = platform_fiber_current();
  });
  worker.join();
  EXPECT_FALSE(fiber_before);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(current, first);
}

TEST(PlatformFiber, StackHasTheRequestedSize) {
  PlatformFiber* main = platform_fiber_convert_thread();
  PlatformFiber* fiber = platform_fiber_create(512 * 1024, fill_stack_entry, &main);
  ASSERT_NE(fiber, nullptr);
  platform_fiber_switch(fiber);
  EXPECT_EQ(platform_fiber_current(), main);
  platform_fiber_delete(fiber);
}
