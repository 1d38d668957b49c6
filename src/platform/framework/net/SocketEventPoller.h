// One epoll set for every connection socket of the thread, watched by a single socket
// notifier of the event loop: the loop polls two descriptors however many connections are
// open, and no notifier object is made per connection.
#pragma once

#include <QSet>
#include <cstdint>

class QSocketNotifier;

namespace framework {

class SocketEventPoller {
 public:
  // Receives the epoll event bits (EPOLLIN, EPOLLOUT, EPOLLHUP, EPOLLERR) of its descriptor.
  class Client {
   public:
    virtual void socketEvent(uint32_t events) = 0;

   protected:
    ~Client() = default;
  };

  // The thread's poller, made on first use; it lives until the process ends.
  static SocketEventPoller& instance();

  // Level-triggered interest in events for descriptor. Call remove() before closing it: the set
  // holds the open socket, not the number, and a copy of the descriptor (a child between fork
  // and exec holds one of each) would keep it in the set after close(), reporting to a client
  // that is gone. Call forget() when a client goes away.
  bool add(int descriptor, Client* client, uint32_t events);
  void modify(int descriptor, Client* client, uint32_t events);
  void remove(int descriptor);
  // The client no longer exists: events of the current round are not delivered to it.
  void forget(Client* client);
  // Rounds in which the poller has delivered events, since it was made: what the sockets cost
  // the thread in wake-ups shows here.
  quint64 rounds() const { return rounds_; }

 private:
  SocketEventPoller();
  void dispatch();

  int epoll_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  int depth_ = 0;
  quint64 rounds_ = 0;
  QSet<Client*> forgotten_;
};

}  // namespace framework
