/*
 * Stands at the client's API port: it accepts loopback TCP, ends TLS and reads the request head. A
 * WebSocket upgrade that the hooks accept is served here as WAMP subscriptions; any other
 * connection is piped byte for byte to the HTTP server on backendPort. All connection work runs on
 * one io_context thread, and every handler captures State by shared_ptr, so State outlives any
 * call to Front while work is pending. Sockets and pipes are touched only on that thread, and
 * Publish, SendRaw, CloseSockets and Close post their work to it; only the subscription counts
 * cross threads, under a mutex. Start sets up the listener and the thread, and Stop closes
 * everything, joins the thread and drains the handlers left.
 */
#include "front.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <array>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "documents.h"

namespace clientsim {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Upper bound on the request head read before routing; a head with no blank line within 64 KiB
// fails the read, and the connection is dropped unanswered.
constexpr std::size_t kMaxHead = 64 * 1024;

// Whether the comma-separated header value `list` holds `name` as one item, with spaces around
// items trimmed and the comparison case-sensitive. For "json, wamp" and "wamp", the second item
// matches after trimming; an empty list gives one empty item.
bool offers(const std::string& list, const std::string& name) {
  std::size_t at = 0;
  // The <= lets the piece after the last comma, even an empty one, be checked; `at` passes size
  // only after it.
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    std::string item = list.substr(at, comma - at);
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item == name) return true;
    at = comma + 1;
  }
  return false;
}

}  // namespace

// All of the front's data, shared by Front and the io thread's handlers; each handler holds it
// through shared_from_this, so it stays alive until those handlers have run.
struct Front::State : std::enable_shared_from_this<Front::State> {
  Hooks hooks;
  asio::io_context io;
  // Server TLS context; Start loads the certificate and key into it before any connection is
  // accepted.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  // Built in Start from the io_context; Stop and Close close it, which ends the accept loop.
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  // The port the system chose in Start, read by port(); 0 before that.
  int port = 0;
  int backendPort = 0;

  // One WebSocket served: its subscriptions and what waits to be written to it.
  struct Socket : std::enable_shared_from_this<Socket> {
    // Takes over a TLS stream whose handshake and HTTP head were already handled by handshake and
    // route.
    explicit Socket(TlsStream stream) : ws(std::move(stream)) {}
    websocket::stream<TlsStream> ws;
    beast::flat_buffer buffer;
    std::set<std::string> topics;
    // Messages waiting to be written; while writing is true its front is the one being written, so
    // each socket has only one async_write outstanding.
    std::deque<std::string> outgoing;
    bool writing = false;
    // Set once a close frame is requested; send drops messages after that.
    bool closing = false;
  };
  // Only sockets whose WebSocket handshake completed; a socket leaves on a read error or on
  // closing.
  std::set<std::shared_ptr<Socket>> sockets;  // on the io thread only
  bool closed = false;  // on the io thread only

  mutable std::mutex countMutex;
  // The per-topic counts that Subscribed reads from other threads; recount replaces the whole map.
  std::map<std::string, int> subscribed;  // under countMutex

  // Recomputes the counts from every socket's topics on the io thread, then swaps them in under
  // the lock, so readers see a whole snapshot. A socket that subscribes twice to one topic counts
  // once because topics is a set; two sockets on one topic give 2.
  void recount() {
    std::map<std::string, int> counts;
    for (const auto& s : sockets)
      for (const auto& t : s->topics) ++counts[t];
    std::lock_guard lock(countMutex);
    subscribed = std::move(counts);
  }

  // Accept loop: each accepted socket starts its TLS handshake, then the next accept is queued; an
  // error, as when the acceptor is closed, ends the loop.
  void accept() {
    acceptor->async_accept([self = shared_from_this()](const beast::error_code& error, tcp::socket socket) {
      if (error) return;  // closed
      // A connection accepted after Close or Stop is dropped when the socket goes out of scope.
      if (!self->closed) self->handshake(std::make_shared<TlsStream>(std::move(socket), self->tls));
      self->accept();
    });
  }

  // After the TLS handshake, reads into head until the blank line that ends the HTTP head.
  // read_until may read past it, so head can also hold the start of a body, which pass forwards
  // along with the head.
  void handshake(std::shared_ptr<TlsStream> stream) {
    stream->async_handshake(asio::ssl::stream_base::server, [self = shared_from_this(), stream](const beast::error_code& e) {
      if (e) return;
      auto head = std::make_shared<std::string>();
      asio::async_read_until(*stream, asio::dynamic_buffer(*head, kMaxHead), "\r\n\r\n",
                             [self, stream, head](const beast::error_code& error, std::size_t length) {
                               if (error) return;
                               // length counts the bytes up to and including the blank line; raw
                               // keeps any extra bytes.
                               self->route(stream, head, length);
                             });
    });
  }

  // Parses only the head and decides: a non-upgrade, or an upgrade that upgradeStatus maps to 0,
  // goes to the backend untouched. Any other status is reported to onUpgrade; 101 is then served
  // as a WebSocket, and anything else gets a JSON error.
  void route(std::shared_ptr<TlsStream> stream, std::shared_ptr<std::string> raw, std::size_t headLength) {
    bhttp::request_parser<bhttp::empty_body> parser;
    beast::error_code error;
    // The parser stops once the header is done; no body is read here.
    parser.eager(false);
    parser.put(asio::buffer(raw->data(), headLength), error);
    // A head that Beast cannot parse is still passed on, so the HTTP server gives its own answer.
    if (error || !parser.is_header_done()) return pass(stream, raw);
    auto request = parser.release();
    const std::string authorization(request[bhttp::field::authorization]);
    // With no upgradeStatus hook, every upgrade is passed on.
    const int status = websocket::is_upgrade(request) && hooks.upgradeStatus ? hooks.upgradeStatus(authorization) : 0;
    if (status == 0) return pass(stream, raw);
    if (hooks.onUpgrade)
      hooks.onUpgrade(status, authorization, std::string(request[bhttp::field::sec_websocket_protocol]));
    // Any nonzero status other than 101 refuses, e.g. 401 for a wrong Authorization.
    if (status != 101) return refuse(stream, status);
    // The TLS stream moves into the Socket; the object behind `stream` is not used after this.
    auto socket = std::make_shared<Socket>(std::move(*stream));
    // The answer names "wamp" only when the request offered it and answerSubprotocol, if set,
    // agrees; without that hook an offer is always taken.
    const bool named = offers(std::string(request[bhttp::field::sec_websocket_protocol]), "wamp") &&
                       (!hooks.answerSubprotocol || hooks.answerSubprotocol());
    socket->ws.set_option(websocket::stream_base::decorator([named](websocket::response_type& res) {
      res.set(bhttp::field::server, "clientsim");
      if (named) res.set(bhttp::field::sec_websocket_protocol, "wamp");
    }));
    // The client sends nothing while nothing changes: no time-out; pings answered.
    socket->ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(15), websocket::stream_base::none(), false});
    // The request already parsed is handed to accept, so Beast answers it without reading the head
    // again.
    socket->ws.async_accept(request, [self = shared_from_this(), socket](const beast::error_code& e) {
      if (e) return;
      // An upgrade that completes after Stop or Close is not registered; the Socket is freed when
      // this handler ends.
      if (self->closed) return;
      self->sockets.insert(socket);
      self->read(socket);
    });
  }

  // Writes a raw HTTP response carrying the client's error body (the 401 object for 401, the other
  // object for any other status), with the status text Unauthorized, Forbidden for 403, or
  // Refused; then it sends TLS close_notify.
  void refuse(std::shared_ptr<TlsStream> stream, int status) {
    const std::string body = status == 401 ? kUnauthorized : kErrorObject;
    auto answer = std::make_shared<std::string>(
        "HTTP/1.1 " + std::to_string(status) + (status == 401 ? " Unauthorized" : status == 403 ? " Forbidden" : " Refused") +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body);
    // answer is captured so its buffer lives until the write completes; a write error is ignored,
    // and the shutdown is tried anyway.
    asio::async_write(*stream, asio::buffer(*answer), [stream, answer](const beast::error_code&, std::size_t) {
      stream->async_shutdown([stream](const beast::error_code&) {});
    });
  }

  // Reads one message at a time. A read error (close, reset or Stop) forgets the socket and its
  // subscriptions; otherwise each message goes to onMessage, and a WAMP [5, topic] subscribes and
  // [6, topic] unsubscribes before the next read.
  void read(std::shared_ptr<Socket> socket) {
    socket->ws.async_read(socket->buffer, [self = shared_from_this(), socket](const beast::error_code& e, std::size_t) {
      if (e) {
        self->sockets.erase(socket);
        self->recount();
        return;
      }
      const std::string text = beast::buffers_to_string(socket->buffer.data());
      // Empties the buffer so the next message does not append to this one.
      socket->buffer.consume(socket->buffer.size());
      if (self->hooks.onMessage) self->hooks.onMessage(text);
      // With exceptions off, bad JSON parses to a discarded value that fails is_array, so
      // malformed text is only recorded.
      const auto message = nlohmann::json::parse(text, nullptr, false);
      // E.g. [5,"OnJsonApiEvent"]; arrays of any other shape, such as a longer call message,
      // change nothing.
      if (message.is_array() && message.size() == 2 && message[0].is_number_integer() && message[1].is_string()) {
        const auto code = message[0].get<int>();
        if (code == 5) socket->topics.insert(message[1].get<std::string>());
        if (code == 6) socket->topics.erase(message[1].get<std::string>());
        self->recount();
      }
      self->read(socket);
    });
  }

  // Queues a message and starts the write chain unless one is already running.
  void send(const std::shared_ptr<Socket>& socket, std::string message) {
    if (socket->closing) return;
    socket->outgoing.push_back(std::move(message));
    if (!socket->writing) write(socket);
  }

  // Writes the front message as a text frame, and the completion pops it and writes the next,
  // until the queue is empty and writing is cleared. On an error, the queue is dropped and writing
  // is cleared.
  void write(std::shared_ptr<Socket> socket) {
    if (socket->outgoing.empty()) {
      socket->writing = false;
      return;
    }
    socket->writing = true;
    socket->ws.text(true);
    socket->ws.async_write(asio::buffer(socket->outgoing.front()),
                           [self = shared_from_this(), socket](const beast::error_code& e, std::size_t) {
                             // The front is popped only after the write completes, since the
                             // buffer points into it.
                             socket->outgoing.pop_front();
                             if (e) {
                               socket->outgoing.clear();
                               socket->writing = false;
                               return;
                             }
                             self->write(socket);
                           });
  }

  // Sends a going-away close frame to each socket and forgets them at once; the counts drop to
  // zero now, not when the closes finish.
  void closeSockets() {
    for (const auto& socket : sockets) {
      socket->closing = true;
      // The handler holds the socket, so it lives until its close completes.
      socket->ws.async_close(websocket::close_code::going_away, [socket](const beast::error_code&) {});
    }
    sockets.clear();
    recount();
  }

  // A connection passed on to the HTTP server behind, as it came.
  struct Pipe {
    // Pairs the program's TLS stream with a plain TCP socket to the backend; up and down buffer
    // the two directions.
    Pipe(std::shared_ptr<TlsStream> s, asio::io_context& io) : stream(std::move(s)), backend(io) {}
    std::shared_ptr<TlsStream> stream;
    tcp::socket backend;
    std::array<char, 16384> up{};
    std::array<char, 16384> down{};
    // Tells downward whether upward is waiting on the program's side, to choose between finishing
    // now and cancelling that read.
    bool reading = false;     // from the program
    bool serverDone = false;  // the HTTP server has closed its side
  };
  // Keeps each pipe alive while it works, and lets Stop close them.
  std::set<std::shared_ptr<Pipe>> pipes;  // on the io thread only

  // Connects to the backend on loopback and writes the bytes already read (the head and any start
  // of a body) unchanged, then pumps both directions at once.
  void pass(std::shared_ptr<TlsStream> stream, std::shared_ptr<std::string> raw) {
    auto pipe = std::make_shared<Pipe>(std::move(stream), io);
    pipes.insert(pipe);
    pipe->backend.async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(backendPort)),
        [self = shared_from_this(), pipe, raw](const beast::error_code& e) {
          // If the backend cannot be reached, the program's connection is closed with no answer.
          if (e) return self->drop(pipe);
          asio::async_write(pipe->backend, asio::buffer(*raw), [self, pipe, raw](const beast::error_code& we, std::size_t) {
            if (we) return self->drop(pipe);
            self->upward(pipe);
            self->downward(pipe);
          });
        });
  }

  // Closes both sockets outright, without TLS close_notify, and forgets the pipe; pending
  // operations then end with errors. Erasing a pipe that is already gone does nothing, so this can
  // run twice for one pipe.
  void drop(const std::shared_ptr<Pipe>& pipe) {
    beast::error_code ignored;
    pipe->backend.close(ignored);
    beast::get_lowest_layer(*pipe->stream).socket().close(ignored);
    pipes.erase(pipe);
  }

  // The server has closed: the program's connection ends as the HTTP server ends it, with
  // TLS's closing notice.
  void finish(const std::shared_ptr<Pipe>& pipe) {
    // Bounds the TLS shutdown to one second in case the program never answers close_notify; drop
    // follows either way.
    beast::get_lowest_layer(*pipe->stream).expires_after(std::chrono::seconds(1));
    pipe->stream->async_shutdown([self = shared_from_this(), pipe](const beast::error_code&) { self->drop(pipe); });
  }

  // Copies the program's bytes to the backend, one read and one write at a time. When the
  // program's side ends, TLS shutdown follows if the server has already finished; otherwise only
  // the backend's send half is shut, so the server sees end of input and can still answer.
  void upward(std::shared_ptr<Pipe> pipe) {
    pipe->reading = true;
    pipe->stream->async_read_some(asio::buffer(pipe->up), [self = shared_from_this(), pipe](const beast::error_code& e, std::size_t n) {
      pipe->reading = false;
      if (e) {
        // Also reached when downward cancelled this read after the server closed.
        if (pipe->serverDone) return self->finish(pipe);
        beast::error_code ignored;
        pipe->backend.shutdown(tcp::socket::shutdown_send, ignored);  // the server's half follows
        return;
      }
      // Writes exactly the n bytes read, and the next read waits for that write, so up is never
      // reused early.
      asio::async_write(pipe->backend, asio::buffer(pipe->up.data(), n), [self, pipe](const beast::error_code& we, std::size_t) {
        if (we) return self->drop(pipe);
        self->upward(pipe);
      });
    });
  }

  // Copies the backend's answer to the program over TLS. When the server closes and no read is
  // pending on the program's side, TLS shutdown starts now; otherwise that read is cancelled, and
  // upward, seeing serverDone, starts the shutdown, so it never overlaps the pending read.
  void downward(std::shared_ptr<Pipe> pipe) {
    pipe->backend.async_read_some(asio::buffer(pipe->down), [self = shared_from_this(), pipe](const beast::error_code& e, std::size_t n) {
      if (e) {
        pipe->serverDone = true;
        if (!pipe->reading) return self->finish(pipe);
        beast::error_code ignored;
        beast::get_lowest_layer(*pipe->stream).socket().cancel(ignored);  // then finished there
        return;
      }
      asio::async_write(*pipe->stream, asio::buffer(pipe->down.data(), n), [self, pipe](const beast::error_code& we, std::size_t) {
        if (we) return self->drop(pipe);
        self->downward(pipe);
      });
    });
  }
};

// Hooks are stored before any thread runs, so the handlers read them without a lock.
Front::Front(Hooks hooks) : state_(std::make_shared<State>()) { state_->hooks = std::move(hooks); }

Front::~Front() { Stop(); }

// Loads the identity into the TLS context, binds a loopback listener on a free port, starts
// accepting and runs the io_context on its own thread. It returns false with error set if TLS or
// listening fails, before any thread exists.
bool Front::Start(const SelfSigned& identity, int backendPort, std::string& error) {
  State& s = *state_;
  s.backendPort = backendPort;
  if (SSL_CTX_use_certificate(s.tls.native_handle(), identity.cert()) != 1 ||
      SSL_CTX_use_PrivateKey(s.tls.native_handle(), identity.key()) != 1) {
    error = "cannot set up TLS";
    return false;
  }
  beast::error_code e;
  s.acceptor.emplace(s.io);
  // Port 0 lets the system choose; the chosen port is read back below.
  const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor->open(where.protocol(), e);
  if (!e) s.acceptor->set_option(asio::socket_base::reuse_address(true), e);
  if (!e) s.acceptor->bind(where, e);
  if (!e) s.acceptor->listen(asio::socket_base::max_listen_connections, e);
  if (e) {
    error = "cannot listen on 127.0.0.1: " + e.message();
    return false;
  }
  s.port = s.acceptor->local_endpoint().port();
  s.accept();
  // The thread holds its own reference to the state. An exception from a handler re-enters run,
  // and the thread ends only when run returns, once the io_context is stopped or out of work.
  s.thread = std::thread([state = state_] {
    for (;;) {
      try {
        state->io.run();
        return;
      } catch (const std::exception&) {
        // a connection's trouble is no reason to stop serving the others
      }
    }
  });
  return true;
}

// Closes the listener, the sockets and the pipes on the io thread, stops it, and joins. A second
// call, or one after a failed Start, returns at once because the thread is no longer joinable.
void Front::Stop() {
  State& s = *state_;
  if (!s.thread.joinable()) return;
  asio::post(s.io, [state = state_] {
    state->closed = true;
    beast::error_code ignored;
    if (state->acceptor) state->acceptor->close(ignored);
    // Sockets are closed at the TCP level, without the close frame CloseSockets sends.
    for (const auto& socket : state->sockets) beast::get_lowest_layer(socket->ws).socket().close(ignored);
    for (const auto& pipe : state->pipes) {
      pipe->backend.close(ignored);
      beast::get_lowest_layer(*pipe->stream).socket().close(ignored);
    }
    state->sockets.clear();
    state->pipes.clear();
    // stop makes run return, leaving the completions of the closed sockets queued for the poll
    // below.
    state->io.stop();
  });
  s.thread.join();
  // What was under way on the closed sockets ends now, with their errors: the handlers hold
  // the state, which holds them.
  s.io.restart();
  while (s.io.poll() > 0) {
  }
}

int Front::port() const { return state_->port; }

// Builds the WAMP event text here, escaping topic, eventType and uri as JSON strings but inserting
// data as given, unchecked; delivery goes on the io thread to the sockets subscribed to topic at
// that moment. For topic "T", uri "/x", type "Update" and data 1, the text is
// [8,"T",{"data":1,"eventType":"Update","uri":"/x"}].
void Front::Publish(const std::string& topic, const std::string& uri, const std::string& eventType,
                    const std::string& data) {
  std::string message = "[8," + nlohmann::json(topic).dump() + ",{\"data\":" + data +
                        ",\"eventType\":" + nlohmann::json(eventType).dump() + ",\"uri\":" + nlohmann::json(uri).dump() + "}]";
  asio::post(state_->io, [state = state_, topic, message = std::move(message)] {
    for (const auto& socket : state->sockets) {
      if (socket->topics.count(topic) != 0) state->send(socket, message);
    }
  });
}

// Sockets with no subscription get nothing, so a socket that has only connected is skipped.
void Front::SendRaw(std::string message) {
  asio::post(state_->io, [state = state_, message = std::move(message)] {
    for (const auto& socket : state->sockets) {
      if (!socket->topics.empty()) state->send(socket, message);
    }
  });
}

// Unlike Close, this leaves the listener open, so the program can connect again.
void Front::CloseSockets() {
  asio::post(state_->io, [state = state_] { state->closeSockets(); });
}

// Sets closed first, so accepts and upgrades that complete later are dropped; pipes are left to
// end as the HTTP server ends them.
void Front::Close() {
  asio::post(state_->io, [state = state_] {
    state->closed = true;
    beast::error_code ignored;
    if (state->acceptor) state->acceptor->close(ignored);
    state->closeSockets();
  });
}

// Reads the snapshot recount made, which can lag a message still being handled on the io thread.
int Front::Subscribed(const std::string& topic) const {
  std::lock_guard lock(state_->countMutex);
  const auto it = state_->subscribed.find(topic);
  return it == state_->subscribed.end() ? 0 : it->second;
}

}  // namespace clientsim
