#include "net/transport.hpp"

#include <algorithm>

namespace tarrydex::net {

TransferId Transport::start(const Request& request, const Policy& policy) {
  const TransferId id = next_transfer_id();
  done_.push_back({id, send(request, policy)});
  return id;
}

void Transport::cancel(TransferId id) {
  // Over already: what it brought stands, as for a transfer that ended
  // just before it was given up.
  (void)id;
}

void Transport::watch(std::vector<pollfd>&, std::optional<std::chrono::milliseconds>& timeout) {
  if (!done_.empty()) timeout = std::chrono::milliseconds(0);
}

std::vector<Finished> Transport::advance(std::span<const pollfd>) { return std::exchange(done_, {}); }

bool Transport::busy() const { return !done_.empty(); }

}  // namespace tarrydex::net
