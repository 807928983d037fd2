#pragma once
// A request's head as the server reads it, apart from the sockets so that
// the fuzz targets read bytes the same way.
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include "gateway/http.h"

namespace gateway {

using RequestHead = boost::beast::http::header<true, boost::beast::http::fields>;

// RFC 9112: the last transfer coding of a request is "chunked", and a request
// has one Host field. Anything else is answered with 400.
bool framingSound(const RequestHead& head);

// The request the guard and the handlers see, taken from the head alone, so
// that fields of a chunked trailer never join it. An absolute-form target is
// read as its path, and its authority stands in for Host.
Request requestFromHead(const RequestHead& head);

} // namespace gateway
