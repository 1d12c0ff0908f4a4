// Reading and writing every supported type, from JSON text and from parsed values.
//
// `Codec<T>` holds the rules for one type: `read(TextReader&, T&)`, `read(const Value&, T&)`,
// `write(Writer&, const T&)` and `expecting()` (the text that invalid-type failures name).
#pragma once

#include "core/json/codec_base.hpp"
#include "core/json/codec_containers.hpp"
#include "core/json/codec_described.hpp"
#include "core/json/codec_extern.hpp"
#include "core/json/codec_fields.hpp"
#include "core/json/codec_scalars.hpp"
