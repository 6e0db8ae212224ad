#include "platform/fake_platform.h"

#include <stdexcept>

void TFakePlatform::ProcessMessages() {
  ++ProcessMessagesCount;
  if (OnProcessMessages) OnProcessMessages();
}

void TFakePlatform::ProcessAllMessages() {
  ++ProcessAllMessagesCount;
  if (OnProcessMessages) OnProcessMessages();
}

void TFakePlatform::WaitMessage() {
  ++WaitMessageCount;
  if (!OnWaitMessage) {
    throw std::runtime_error("WaitMessage with no OnWaitMessage script would block forever");
  }
  if (WaitMessageCount > MaxWaitMessages) {
    throw std::runtime_error("WaitMessage called more than MaxWaitMessages times: the wait never ends");
  }
  OnWaitMessage();
}

void TFakePlatform::WaitMessageFor(int milliseconds) {
  TimedWaits.push_back(milliseconds);
  NowNs += int64_t{milliseconds} * 1'000'000;
  if (OnProcessMessages) OnProcessMessages();
}

void TFakePlatform::PaceFor(int milliseconds) {
  PaceWaits.push_back(milliseconds);
  NowNs += int64_t{milliseconds} * 1'000'000;
  if (OnProcessMessages) OnProcessMessages();
}

void TFakePlatform::TerminateProcess(int exitCode) {
  throw TFakeTerminated{exitCode};
}
