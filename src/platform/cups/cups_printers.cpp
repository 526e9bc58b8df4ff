#include "platform/cups/cups_printers.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

namespace platform::cups {

namespace {

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// The clock of one conversation with the server: however many exchanges it takes, it ends
// PRINT_SERVER_TIMEOUT after it began, so a server that stops answering holds no caller longer.
// A job's conversation moves the deadline on for each of its exchanges instead.
struct Conversation {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + PRINT_SERVER_TIMEOUT;
  bool gave_up = false;  // a wait reached the deadline
  Connection http;

  static int keep_waiting(http_t*, void* self) {
    auto* conversation = static_cast<Conversation*>(self);
    if (std::chrono::steady_clock::now() < conversation->deadline) return 1;
    conversation->gave_up = true;
    return 0;
  }
  // The next exchange gets PRINT_SERVER_TIMEOUT, never past `limit`.
  void next_exchange(std::chrono::steady_clock::time_point limit) {
    deadline = std::min(std::chrono::steady_clock::now() + PRINT_SERVER_TIMEOUT, limit);
  }
  // Whether the server answered the last exchange at all (with success or a refusal): the
  // connection neither timed out nor broke.
  bool answered() const { return !gave_up && httpError(http.get()) == 0; }
};
constexpr double WAIT_SLICE_SECS = 0.25;

// A server that asks for a password is refused one: libcups would otherwise ask on the terminal
// the program was started from and wait there for good, past every time-out above.
const char* decline_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Null `http` when no server answers the connection. The server is the calling thread's, unless
// named.
std::unique_ptr<Conversation> connect(const char* server = nullptr, int port = 0) {
  // libcups keeps the password callback per thread; every conversation sets it on its own.
  cupsSetPasswordCB2(decline_password, nullptr);
  auto conversation = std::make_unique<Conversation>();
  conversation->http.reset(httpConnect2(server ? server : cupsServer(), port ? port : ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                        static_cast<int>(PRINT_SERVER_TIMEOUT.count()), nullptr));
  if (conversation->http)
    httpSetTimeout(conversation->http.get(), WAIT_SLICE_SECS, Conversation::keep_waiting, conversation.get());
  return conversation;
}

struct DestInfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
// Drivers round their papers; a millimetre apart is the same paper.
constexpr int SAME_SIZE = 100;

// What a printer can hold, in hundredths of a millimetre: from the 6 mm of the narrowest label
// tape up to a 64-inch roll, the widest that wide-format printers take, and a page up to
// 200 inches long, the most a PDF page may measure. A name outside names no paper.
constexpr int NARROWEST = 600;
constexpr int WIDEST = 162560;
constexpr int LONGEST = 508000;

std::string last_error() {
  const char* text = cupsLastErrorString();
  return text && *text ? text : "the print server refused the job";
}

// IPP's successful range: "ok" and its variants (some attributes ignored or substituted).
bool succeeded(ipp_status_t status) { return status < 0x0100; }

std::string printer_uri(const std::string& printer) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   printer.c_str());
  return uri;
}

// A request about one job of `printer`.
ipp_t* job_request(ipp_op_t operation, const std::string& printer, int job) {
  ipp_t* request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(printer).c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

constexpr std::chrono::seconds WITHDRAW_RETRY{1};

// Cancels a held job that was reported as failed, once the server answers again; until then it
// stays held and cannot print. A program that ends first leaves it held.
void withdraw(std::string printer, int job) {
  // The thread asks the server this thread asks, wherever libcups took that from.
  std::thread([printer = std::move(printer), job, server = std::string(cupsServer()), port = ippPort()] {
    for (;;) {
      auto conversation = connect(server.c_str(), port);
      if (conversation->http) {
        std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(
            conversation->http.get(), job_request(IPP_OP_CANCEL_JOB, printer, job), "/jobs/"));
        // Any answer ends it: a job that is gone already needs no cancelling.
        if (response || conversation->answered()) return;
      }
      std::this_thread::sleep_for(WITHDRAW_RETRY);
    }
  }).detach();
}

// The job's document in slices, so that each waits for the server on its own.
constexpr std::size_t WRITE_SLICE = 64 * 1024;

}  // namespace

std::optional<Media> paper_named(const std::string& name) {
  pwg_media_t* pwg = pwgMediaForPWG(name.c_str());
  if (!pwg) pwg = pwgMediaForLegacy(name.c_str());
  if (!pwg) pwg = pwgMediaForPPD(name.c_str());
  if (!pwg || pwg->width < NARROWEST || pwg->width > WIDEST || pwg->length < NARROWEST || pwg->length > LONGEST)
    return std::nullopt;
  return Media{.name = pwg->pwg ? pwg->pwg : name, .width = pwg->width, .length = pwg->length};
}

SystemPrinters list_printers() {
  auto conversation = connect();
  http_t* http = conversation->http.get();
  if (!http) return {};
  // One exchange, so that a server that stops answering costs one time-out.
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http, request, "/"));
  // No queue at all is an answer too.
  if (!response) return {.names = {}, .prints_directly = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND};

  SystemPrinters printers{.names = {}, .prints_directly = true};
  for (ipp_attribute_t* name = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); name;
       name = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME)) {
    if (const char* text = ippGetString(name, 0, nullptr)) printers.names.emplace_back(text);
  }
  return printers;
}

Result<> submit(const std::string& printer, const char* format, std::string_view document,
                std::chrono::steady_clock::time_point answer_by) {
  const auto no_answer = [] { return fail(std::string(NO_PRINT_SERVER)); };
  const auto refused_or_silent = [&](const Conversation& conversation) {
    return conversation.answered() ? fail(last_error()) : no_answer();
  };
  if (std::chrono::steady_clock::now() >= answer_by) return no_answer();
  auto conversation = connect();
  http_t* http = conversation->http.get();
  if (!http) return no_answer();
  const std::string resource = "/printers/" + printer;

  // Held, so that the server cannot print it before it has told us that it has it all.
  conversation->next_exchange(answer_by);
  ipp_t* create = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(printer).c_str());
  ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Belvora");
  ippAddString(create, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
  std::unique_ptr<ipp_t, IppDelete> created(cupsDoRequest(http, create, resource.c_str()));
  // A creation the server never answered leaves at most a held job that we cannot name.
  if (!created || !succeeded(ippGetStatusCode(created.get()))) return refused_or_silent(*conversation);
  const int job = ippGetInteger(ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER), 0);
  if (job <= 0) return fail(last_error());

  const auto held_and_failed = [&](Result<> failure) {
    withdraw(printer, job);
    return failure;
  };
  conversation->next_exchange(answer_by);
  if (cupsStartDocument(http, printer.c_str(), job, "document", format, 1) != HTTP_STATUS_CONTINUE)
    return held_and_failed(refused_or_silent(*conversation));
  for (std::size_t at = 0; at < document.size(); at += WRITE_SLICE) {
    conversation->next_exchange(answer_by);
    const std::size_t size = std::min(WRITE_SLICE, document.size() - at);
    if (cupsWriteRequestData(http, document.data() + at, size) != HTTP_STATUS_CONTINUE) {
      // The server may have answered early, refusing the document.
      return held_and_failed(refused_or_silent(*conversation));
    }
  }
  // The document's end and the server's answer for it. (cupsFinishDocument would give the
  // status of an earlier exchange when this one is never answered.)
  conversation->next_exchange(answer_by);
  if (httpWrite2(http, "", 0) < 0) return held_and_failed(refused_or_silent(*conversation));
  std::unique_ptr<ipp_t, IppDelete> document_answer(cupsGetResponse(http, resource.c_str()));
  if (!document_answer || !succeeded(ippGetStatusCode(document_answer.get())))
    return held_and_failed(refused_or_silent(*conversation));
  if (std::chrono::steady_clock::now() >= answer_by) return held_and_failed(no_answer());

  // The server has it all: now it may print.
  conversation->next_exchange(answer_by);
  std::unique_ptr<ipp_t, IppDelete> release(job_request(IPP_OP_RELEASE_JOB, printer, job));
  const http_status_t sent = cupsSendRequest(http, release.get(), "/jobs/", ippLength(release.get()));
  if (sent != HTTP_STATUS_CONTINUE && sent != HTTP_STATUS_OK) return held_and_failed(refused_or_silent(*conversation));
  std::unique_ptr<ipp_t, IppDelete> released(cupsGetResponse(http, "/jobs/"));
  if (released && succeeded(ippGetStatusCode(released.get()))) return {};
  // A release sent whole but not answered is read by the server when it goes on, and the job
  // prints then; cancelling it now could come too late. It counts as printed.
  if (!conversation->answered()) return {};
  return held_and_failed(fail(last_error()));
}

Result<> send_raw(const std::string& printer, const std::vector<std::uint8_t>& bytes) {
  return submit(printer, CUPS_FORMAT_RAW,
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                std::chrono::steady_clock::now() + RAW_JOB_TIME_LIMIT);
}

std::optional<Media> default_media(const std::string& printer) {
  auto conversation = connect();
  http_t* http = conversation->http.get();
  if (!http) return std::nullopt;
  // One request of our own rather than cupsGetNamedDest: when the server stops answering, that
  // one goes on to look for the queue on connections of its own, which know no time-out.
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   printer.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  const char* wanted[] = {"media-default", "printer-uri-supported"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  std::unique_ptr<ipp_t, IppDelete> response(cupsDoRequest(http, request, "/"));
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) return std::nullopt;

  // The queue's own default; a queue with none keeps the toolkit's page.
  const char* name = ippGetString(ippFindAttribute(response.get(), "media-default", IPP_TAG_ZERO), 0, nullptr);
  if (!name || !*name) return std::nullopt;
  // The size comes from the name itself: libcups's own default lookup fails on a raw queue (it
  // knows no list of papers) and answers another paper when the driver lacks the default.
  std::optional<Media> paper = paper_named(name);
  if (!paper) return std::nullopt;
  Media media = std::move(*paper);

  // The margins come from the driver, when it lists this paper.
  const char* queue_uri =
      ippGetString(ippFindAttribute(response.get(), "printer-uri-supported", IPP_TAG_URI), 0, nullptr);
  if (!queue_uri) return media;
  cups_dest_t dest{};
  dest.name = const_cast<char*>(printer.c_str());
  dest.num_options = cupsAddOption("printer-uri-supported", queue_uri, 0, &dest.options);
  std::unique_ptr<cups_dinfo_t, DestInfoFree> info(cupsCopyDestInfo(http, &dest));
  cups_size_t size{};
  if (info && cupsGetDestMediaByName(http, &dest, info.get(), name, CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
      std::abs(size.width - media.width) <= SAME_SIZE && std::abs(size.length - media.length) <= SAME_SIZE) {
    media.left = size.left;
    media.right = size.right;
    media.top = size.top;
    media.bottom = size.bottom;
  }
  cupsFreeOptions(dest.num_options, dest.options);
  return media;
}

}  // namespace platform::cups
