#include "platform/cups/cups_printers.hpp"

#include <cups/cups.h>

#include <cstdlib>
#include <memory>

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
struct Conversation {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + PRINT_SERVER_TIMEOUT;
  Connection http;

  static int keep_waiting(http_t*, void* self) {
    return std::chrono::steady_clock::now() < static_cast<Conversation*>(self)->deadline ? 1 : 0;
  }
};
constexpr double WAIT_SLICE_SECS = 0.25;

// A server that asks for a password is refused one: libcups would otherwise ask on the terminal
// the program was started from and wait there for good, past every time-out above.
const char* decline_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Null `http` when no server answers the connection.
std::unique_ptr<Conversation> connect() {
  // libcups keeps the password callback per thread; every conversation sets it on its own.
  cupsSetPasswordCB2(decline_password, nullptr);
  auto conversation = std::make_unique<Conversation>();
  conversation->http.reset(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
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

Result<> send_raw(const std::string& printer, const std::vector<std::uint8_t>& bytes) {
  auto conversation = connect();
  if (!conversation->http) return fail(std::string(NO_RAW_PRINTING));
  // A job may take longer than a listing: the slow part is the printer, not the server.
  conversation->deadline += RAW_JOB_EXTRA_TIME;
  http_t* http = conversation->http.get();
  int job = cupsCreateJob(http, printer.c_str(), "Belvora", 0, nullptr);
  if (job == 0) return fail(last_error());
  if (cupsStartDocument(http, printer.c_str(), job, "ticket", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(http, printer.c_str(), job, 0);
    return fail(last_error());
  }
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  if (cupsWriteRequestData(http, data, bytes.size()) != HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(http, printer.c_str());
    return fail(last_error());
  }
  if (cupsFinishDocument(http, printer.c_str()) != IPP_STATUS_OK) return fail(last_error());
  return {};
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
