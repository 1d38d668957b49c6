#include "platform/framework/net/SocketEventPoller.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace framework {
namespace {

// Events taken per round; more stay ready and the loop comes back for them.
constexpr int kEventsPerRound = 64;

}  // namespace

SocketEventPoller& SocketEventPoller::instance() {
  // Never destroyed: sockets may still unregister while the process ends.
  static SocketEventPoller* poller = new SocketEventPoller;
  return *poller;
}

SocketEventPoller::SocketEventPoller() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) qFatal("epoll_create1 failed");
  notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { dispatch(); });
}

bool SocketEventPoller::add(int descriptor, Client* client, uint32_t events) {
  forgotten_.remove(client);
  epoll_event event{};
  event.events = events;
  event.data.ptr = client;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

void SocketEventPoller::modify(int descriptor, Client* client, uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.ptr = client;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, descriptor, &event);
}

void SocketEventPoller::remove(int descriptor) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
}

void SocketEventPoller::forget(Client* client) {
  if (depth_ > 0) forgotten_.insert(client);
}

void SocketEventPoller::dispatch() {
  epoll_event events[kEventsPerRound];
  const int count = ::epoll_wait(epoll_, events, kEventsPerRound, 0);
  if (count > 0) ++rounds_;
  // A client's event may open a nested event loop (a modal dialog) that dispatches again.
  ++depth_;
  for (int i = 0; i < count; ++i) {
    auto* client = static_cast<Client*>(events[i].data.ptr);
    if (!forgotten_.isEmpty() && forgotten_.contains(client)) continue;
    client->socketEvent(events[i].events);
  }
  if (--depth_ == 0) forgotten_.clear();
}

}  // namespace framework
