// Players started together, as Explorer starts one per selected file: each
// from a thread of its own, all released from one gate. Created one after
// another instead, they would arrive spread over seconds on a loaded machine.
#pragma once

#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

#include "tests/app/player_process.h"
#include "win32/unique_handle.h"

inline std::vector<std::unique_ptr<PlayerProcess>> StartTogether(
    const std::vector<PlayerLaunch>& launches) {
  std::vector<std::unique_ptr<PlayerProcess>> players(launches.size());
  const UniqueKernelHandle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::thread> starters;
  for (std::size_t index = 0; index < launches.size(); ++index) {
    starters.emplace_back([&, index] {
      if (gate) WaitForSingleObject(gate.get(), INFINITE);
      players[index] = std::make_unique<PlayerProcess>(launches[index]);
    });
  }
  if (gate) SetEvent(gate.get());
  for (std::thread& starter : starters) starter.join();
  return players;
}
