// The table of golden cases, grouped by what they exercise.

#[derive(Clone, Copy, PartialEq, Debug)]
pub enum Mode {
    /// Read from JSON text.
    Text,
    /// Parsed into an untyped value first, then read from it.
    Value,
    /// Made in code (values no text can hold) and written.
    Build,
}

impl Mode {
    pub fn word(self) -> &'static str {
        match self {
            Mode::Text => "text",
            Mode::Value => "value",
            Mode::Build => "build",
        }
    }
}

/// Where our expectation departs from the reference library.
pub enum Rule {
    None,
    /// The failure text as the library gives it, placed just after the first occurrence of this
    /// piece of the input (where reading straight would have stopped).
    PlaceAfter(&'static str, &'static str),
    /// Read like this other input, for the reason given.
    SameAs(Vec<u8>, &'static str),
    /// This failure text, for the reason given.
    Error(String, &'static str),
}

pub struct Case {
    pub name: String,
    pub ty: &'static str,
    pub mode: Mode,
    pub input: Vec<u8>,
    pub rule: Rule,
    pub loose: bool,
}

impl Case {
    fn after(&mut self, needle: &'static str) -> &mut Self {
        self.after_because(needle, "a failure inside content taken whole carries the place of reading straight")
    }
    fn after_because(&mut self, needle: &'static str, why: &'static str) -> &mut Self {
        self.rule = Rule::PlaceAfter(needle, why);
        self
    }
    fn same_as(&mut self, alt: &str, why: &'static str) -> &mut Self {
        self.rule = Rule::SameAs(alt.as_bytes().to_vec(), why);
        self
    }
    fn error(&mut self, text: &str, why: &'static str) -> &mut Self {
        self.rule = Rule::Error(text.to_string(), why);
        self
    }
    fn loose(&mut self) -> &mut Self {
        self.loose = true;
        self
    }
}

struct Table(Vec<Case>);

impl Table {
    fn add(&mut self, name: &str, ty: &'static str, mode: Mode, input: &[u8]) -> &mut Case {
        self.0.push(Case {
            name: name.to_string(),
            ty,
            mode,
            input: input.to_vec(),
            rule: Rule::None,
            loose: false,
        });
        self.0.last_mut().unwrap()
    }
    fn text(&mut self, name: &str, ty: &'static str, input: impl AsRef<[u8]>) -> &mut Case {
        self.add(name, ty, Mode::Text, input.as_ref())
    }
    fn value(&mut self, name: &str, ty: &'static str, input: impl AsRef<[u8]>) -> &mut Case {
        self.add(&format!("{name}_value"), ty, Mode::Value, input.as_ref())
    }
    /// The same input read from text (`name`) and from a parsed value (`name_value`).
    fn both(&mut self, name: &str, ty: &'static str, input: impl AsRef<[u8]>) {
        self.text(name, ty, input.as_ref());
        self.value(name, ty, input.as_ref());
    }
    fn both_loose(&mut self, name: &str, ty: &'static str, input: impl AsRef<[u8]>) {
        self.text(name, ty, input.as_ref()).loose();
        self.value(name, ty, input.as_ref()).loose();
    }
    fn build(&mut self, name: &str, ty: &'static str) -> &mut Case {
        self.add(name, ty, Mode::Build, b"")
    }
}

fn nested(open: &str, inner: &str, close: &str, depth: usize) -> String {
    format!("{}{}{}", open.repeat(depth), inner, close.repeat(depth))
}

const PLACE_RULE: &str = "every failure read from text carries its place";
const SKIP_RULE: &str = "a key that names no field is skipped whatever its value";
const KEY_RULE: &str = "integer map keys are read from quoted numbers";
const EMPTY_UNIT_RULE: &str = "from a parsed value a unit variant's content may be an empty object";

pub fn all() -> Vec<Case> {
    let mut t = Table(Vec::new());
    syntax(&mut t);
    untyped(&mut t);
    strings(&mut t);
    records(&mut t);
    positional(&mut t);
    numbers(&mut t);
    collections(&mut t);
    maps(&mut t);
    unit_enums(&mut t);
    external(&mut t);
    internal(&mut t);
    adjacent(&mut t);
    untagged(&mut t);
    writing(&mut t);
    t.0
}

/// Every syntax failure of the reader, with places on one and several lines.
fn syntax(t: &mut Table) {
    let v = "Value";
    t.text("eof_list", v, "[1,2");
    t.text("eof_list_after_comma", v, "[1,");
    t.text("eof_object", v, "{\"a\":1");
    t.text("eof_object_after_key", v, "{\"a\"");
    t.text("eof_object_open", v, "{");
    t.text("eof_string", v, "\"abc");
    t.text("eof_string_in_escape", v, "\"ab\\");
    t.text("eof_string_in_hex", v, "\"\\u12");
    t.text("eof_value_empty", v, "");
    t.text("eof_value_blank", v, " \n\t ");
    t.text("eof_value_after_colon", v, "{\"a\":");
    t.text("expected_colon", v, "{\"a\" 1}");
    t.text("expected_list_comma", v, "[1 2]");
    t.text("expected_object_comma", v, "{\"a\":1 \"b\":2}");
    t.text("eof_in_literal", v, "tru");
    t.text("expected_ident_true", v, "[trux]");
    t.text("expected_ident_null", v, "[nulx]");
    t.text("expected_ident_case", v, "fAlse");
    t.text("expected_value_letter", v, "x");
    t.text("expected_value_leading_comma", v, "[,1]");
    t.text("expected_value_after_colon", v, "{\"a\":}");
    t.text("expected_value_single_quote", v, "'a'");
    t.text("expected_value_nan", v, "NaN");
    t.text("expected_value_infinity", v, "[Infinity]");
    t.text("expected_value_comment", v, "/* c */ 1");
    t.text("expected_value_plus", v, "+1");
    t.text("expected_value_dot", v, ".5");
    t.text("expected_value_form_feed", v, "\x0c1");
    t.text("key_must_be_string", v, "{1:2}");
    t.text("key_must_be_string_bare", v, "{a:1}");
    t.text("key_must_be_string_comma", v, "{,}");
    t.text("invalid_escape_letter", v, "\"\\x\"");
    t.text("invalid_escape_hex", v, "\"\\u12G4\"");
    t.text("invalid_escape_upper_u", v, "\"\\U0041\"");
    t.text("invalid_number_leading_zero", v, "01");
    t.text("invalid_number_negative_leading_zero", v, "-01");
    t.text("invalid_number_minus", v, "-");
    t.text("invalid_number_minus_letter", v, "[-a]");
    t.text("invalid_number_point_end", v, "1.");
    t.text("invalid_number_point_letter", v, "[1.x]");
    t.text("invalid_number_point_exponent", v, "1.e5");
    t.text("invalid_number_exponent_end", v, "1e");
    t.text("invalid_number_exponent_sign", v, "[1e+]");
    t.text("number_out_of_range", v, "1e400");
    t.text("number_out_of_range_negative", v, "[-1e400]");
    t.text("number_out_of_range_digits", v, format!("1{}", "0".repeat(400)));
    t.text("invalid_unicode_byte", v, b"\"a\xffb\"");
    t.text("invalid_unicode_truncated", v, b"\"\xc3\"");
    t.text("invalid_unicode_encoded_surrogate", v, b"\"\xed\xa0\x80\"");
    t.text("invalid_unicode_overlong", v, b"\"\xc0\xaf\"");
    t.text("control_character_line_feed", v, "\"a\nb\"");
    t.text("control_character_low", v, "[\"a\x01\"]");
    t.text("control_character_unit_separator", v, "\"\x1f\"");
    t.text("lone_trailing_surrogate", v, "\"\\udc00\"");
    t.text("lone_leading_surrogate_then_letter_escape", v, "\"\\ud800\\u0041\"");
    t.text("lone_leading_surrogate_twice", v, "\"\\ud800\\ud800\"");
    t.text("unexpected_end_of_hex_escape_quote", v, "\"\\ud800\"");
    t.text("unexpected_end_of_hex_escape_letter", v, "\"\\ud800x\"");
    t.text("unexpected_end_of_hex_escape_other_escape", v, "\"\\ud800\\n\"");
    t.text("trailing_comma_array", v, "[1,]");
    t.text("trailing_comma_object", v, "{\"a\":1,}");
    t.text("trailing_comma_array_lines", v, "[\n  1,\n]");
    t.text("trailing_characters_number", v, "1 2");
    t.text("trailing_characters_object", v, "{}x");
    t.text("trailing_characters_bracket", v, "[1]]");
    t.text("trailing_characters_ident", v, "nullx");
    t.text("trailing_characters_form_feed", v, "1\x0c");
    t.text("place_multiline", v, "{\n  \"a\": 1,\n  \"b\": tru\n}");
    t.text("place_crlf", v, "{\r\n\"a\":x}");
    t.text("place_counts_bytes", v, "[\"\u{e9}\u{e9}\", x]");
    t.text("place_after_blank_lines", v, "\n\n\n   ]");
    t.text("depth_127_arrays", v, nested("[", "", "]", 127));
    t.text("depth_128_arrays", v, nested("[", "", "]", 128));
    t.text("depth_127_objects", v, nested("{\"a\":", "1", "}", 127));
    t.text("depth_128_objects", v, nested("{\"a\":", "1", "}", 128));
    t.text("depth_128_mixed", v, nested("[{\"a\":", "1", "}]", 64));
    t.text("depth_record_counts", "Envelope", format!("{{\"id\":1,\"payload\":{}}}", nested("[", "", "]", 127)));
    t.text("depth_record_126", "Envelope", format!("{{\"id\":1,\"payload\":{}}}", nested("[", "", "]", 126)));
}

/// Untyped values: order of keys, numbers as held, repeated keys.
fn untyped(t: &mut Table) {
    let v = "Value";
    t.both("value_keeps_key_order", v, "{\"b\":1,\"a\":[true,false,null],\"c\":{\"z\":\"e\",\"y\":{}}}");
    t.both("value_repeated_key_last_wins_first_place", v, "{\"b\":1,\"a\":2,\"b\":3}");
    t.both("value_integers", v, "[0,1,-1,18446744073709551615,-9223372036854775808]");
    t.both("value_negative_zero", v, "-0");
    t.both("value_floats", v, "[1.0,2.5,-0.0,0.1,1e2,1E+2,12.5e-1]");
    t.both_loose("value_integer_beyond_u64", v, "18446744073709551616");
    t.both_loose("value_integer_beyond_i64", v, "-9223372036854775809");
    t.both_loose("value_float_exponent_forms", v, "[1e30,1.5e-7,1e-400]");
    t.both("value_scalars", v, "[\"s\",true,null]");
    t.both("value_whitespace", v, " \t\r\n{ \"a\" : [ 1 , 2 ] } \n");
    t.both("value_empty_containers", v, "[[],{},[{}]]");
    t.both("envelope_payload", "Envelope", "{\"payload\":{\"y\":[1,{\"b\":null,\"a\":1.5}],\"x\":\"s\"},\"id\":7}");
    t.both("envelope_payload_null", "Envelope", "{\"id\":7,\"payload\":null}");
    t.both("envelope_missing_payload", "Envelope", "{\"id\":7}");
}

/// Escapes and surrogates, and how failure texts quote strings.
fn strings(t: &mut Table) {
    let s = "String";
    t.both("string_escapes", s, "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u001F\\u007f\"");
    t.both("string_unicode_escapes", s, "\"\\u00e9\\u20AC\\ud83d\\ude00\\uD83D\\uDE00\"");
    t.both("string_raw_unicode", s, "\"\u{e9}\u{20ac}\u{1f600}\u{7f}\"");
    t.both("string_nul", s, "\"a\\u0000b\"");
    t.both("string_empty", s, "\"\"");
    t.both("string_from_integer", s, "5");
    t.both("string_from_array", s, "[1]");
    t.both("string_from_object", s, "{}");
    t.both("string_from_null", s, "null");
    t.both("string_shown_in_failure", "u32", "\"a\\\"b\\\\c\\nd\\te\\u0001\\u007f\u{e9}\\u0000\"");
    t.both("bool_true", "bool", "true");
    t.both("bool_from_integer", "bool", "1");
    t.both("bool_from_string", "bool", "\"true\"");
    t.both("path_read", "PathBuf", "\"/a/b c\"");
    t.both("path_from_integer", "PathBuf", "5");
    t.both("uuid_read", "FileRef", "{\"path\":\"x\",\"id\":\"67E55044-10B1-426F-9247-BB680E5FE0C8\"}");
    let uuid = "the width word of a UUID is \"a formatted UUID string\"";
    t.text("uuid_from_integer", "FileRef", "{\"path\":\"x\",\"id\":5}").error(
        "invalid type: integer `5`, expected a formatted UUID string at line 1 column 18",
        uuid,
    );
    t.value("uuid_from_integer", "FileRef", "{\"path\":\"x\",\"id\":5}")
        .error("invalid type: integer `5`, expected a formatted UUID string", uuid);
    t.text("key_escaped_matches_field", "Named", "{\"na\\u006de\":\"x\"}");
    t.text("value_key_escaped", "Value", "{\"a\\\"b\\n\":1}");
}

/// Records from objects: presence, names, closedness, order of failures.
fn records(t: &mut Table) {
    t.both("missing_field", "Named", "{}");
    t.both("missing_field_multiline", "Named", "{\n  \"other\": 1\n}");
    t.both("skips_unknown_keys", "Named", "{\"other\":[1,{\"a\":null}],\"name\":\"x\"}");
    let comma = "a trailing comma in a skipped value is named as the untyped reader names it";
    t.text("skip_checks_syntax", "Named", "{\"name\":\"x\",\"other\":[1,2,]}")
        .error("trailing comma at line 1 column 26", comma);
    t.text("skip_trailing_comma_in_object", "Named", "{\"name\":\"x\",\"other\":{\"a\":1,}}")
        .error("trailing comma at line 1 column 28", comma);
    t.text("skip_any_number", "Named", "{\"other\":1e400,\"name\":\"x\"}");
    t.text("skip_any_escape", "Named", "{\"other\":\"\\ud800\",\"name\":\"x\"}");
    t.both("keys_case_sensitive", "Named", "{\"Name\":\"x\"}");
    t.both("duplicate_field", "Named", "{\"name\":\"a\",\"name\":\"b\"}");
    t.text("duplicate_field_multiline", "Named", "{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}");
    t.both("duplicate_unknown_key", "Named", "{\"name\":\"a\",\"x\":1,\"x\":2}");
    t.both("field_wrong_type", "Named", "{\"name\":5}");
    t.both("field_null", "Named", "{\"name\":null}");
    t.both("record_from_integer", "Named", "5");
    t.both("record_from_float", "Named", "1.5");
    t.both("record_from_negative", "Named", "-5");
    t.both("record_from_false", "Named", "false");
    t.both("record_from_string", "Named", "\"x\"");
    t.both("record_from_null", "Named", "null");
    t.both("person_full", "Person", "{\"name\":\"n\",\"oldPath\":\"o\",\"nick\":\"k\",\"age\":3,\"admin\":true,\"extraNotes\":[\"x\"]}");
    t.both("person_minimal", "Person", "{\"name\":\"n\"}");
    t.both("person_nulls", "Person", "{\"name\":\"n\",\"oldPath\":null,\"nick\":null}");
    t.both("person_any_order", "Person", "{\"extraNotes\":[],\"admin\":false,\"age\":1,\"name\":\"n\"}");
    t.both("person_declared_names_are_unknown", "Person", "{\"name\":\"n\",\"old_path\":\"x\",\"notes\":[\"y\"]}");
    t.both("defaulted_number_null", "Person", "{\"name\":\"n\",\"age\":null}");
    t.both("defaulted_bool_null", "Person", "{\"name\":\"n\",\"admin\":null}");
    t.both("bad_value_before_missing", "Person", "{\"age\":\"x\"}");
    t.both("first_bad_value_wins", "Person", "{\"name\":\"n\",\"age\":-1,\"admin\":1}");
    t.text("place_multiline_field", "Person", "{\n  \"name\": \"n\",\n  \"age\": true\n}");
    t.both("missing_first_declared", "Triple", "{\"third\":1}");
    t.both("missing_second_declared", "Triple", "{\"third\":1,\"first\":1}");
    t.both("closed_unknown", "Closed", "{\"other\":1}");
    t.both("closed_unknown_after_fields", "Closed", "{\"body\":\"b\",\"comments\":1,\"other\":1}");
    t.both("closed_bad_value_first", "Closed", "{\"body\":5,\"x\":1}");
    t.both("closed_one_of", "Triple", "{\"first\":1,\"fourth\":1}");
    t.both("closed_no_fields", "ClosedEmpty", "{\"a\":1}");
    t.both("closed_no_fields_empty", "ClosedEmpty", "{}");
    t.both("defaults_record_empty", "Settings", "{}");
    t.both("defaults_record_some", "Settings", "{\"fontSize\":10,\"recent\":[\"a\"]}");
    t.both("defaults_record_null", "Settings", "{\"tabs\":null}");
    t.both("defaults_record_unknown_variant", "Settings", "{\"theme\":\"dim\"}");
    t.both("snake_keys", "SnakeRec", "{\"earliest_refresh_at\":5,\"ui_observations\":[1,2]}");
    t.both("snake_keys_camel_missing", "SnakeRec", "{\"earliestRefreshAt\":5,\"uiObservations\":[]}");
    t.both("nested_records", "Outer", "{\"inner\":{\"name\":\"n\",\"age\":2},\"items\":[{\"a\":1,\"b\":2},[3,4]],\"theme\":\"light\"}");
    t.text("nested_place", "Outer", "{\n \"inner\": {\"name\": \"n\"},\n \"items\": [{\"a\": 1, \"b\": 2}, [3, \"x\"]],\n \"theme\": \"dark\"\n}");
    t.value("nested_place", "Outer", "{\n \"inner\": {\"name\": \"n\"},\n \"items\": [{\"a\": 1, \"b\": 2}, [3, \"x\"]],\n \"theme\": \"dark\"\n}");
    t.both("nested_missing_inner", "Outer", "{\"inner\":{},\"items\":[],\"theme\":\"dark\"}");
}

/// Records read from arrays.
fn positional(t: &mut Table) {
    t.both("array_form", "Pair", "[1,2]");
    t.both("array_form_short", "Pair", "[1]");
    t.both("array_form_empty", "Pair", "[]");
    t.both("array_form_long", "Pair", "[1,2,3]");
    t.text("array_form_trailing_comma", "Pair", "[1,2,]");
    t.both("array_form_bad_element", "Pair", "[1,\"x\"]");
    t.both("array_form_default_left_off", "PairDefault", "[1]");
    t.both("array_form_default_empty", "PairDefault", "[]");
    t.both("array_form_one_field", "Named", "[\"x\"]");
    t.both("array_form_one_field_empty", "Named", "[]");
    let defaults = "fields of a record with defaults are defaulted in the array form too";
    t.text("array_form_record_defaults", "Settings", "[\"dark\"]")
        .same_as("{\"theme\":\"dark\"}", defaults);
    t.value("array_form_record_defaults", "Settings", "[\"dark\"]")
        .same_as("{\"theme\":\"dark\"}", defaults);
}

/// Every integer width at and past its edges, floats, and numbers that are not numbers.
fn numbers(t: &mut Table) {
    let table: &[(&'static str, &[&str])] = &[
        ("u8", &["0", "255", "256", "-1", "1.0", "2.5", "1e2", "\"1\"", "true", "null"]),
        ("u16", &["65535", "65536"]),
        ("u32", &["4294967295", "4294967296", "-1", "1.0", "-0"]),
        ("u64", &["18446744073709551615", "18446744073709551616", "-1"]),
        ("usize", &["18446744073709551615", "-1"]),
        ("i8", &["127", "128", "-128", "-129"]),
        ("i16", &["-32768", "32768"]),
        ("i32", &["2147483647", "2147483648", "-2147483648", "-2147483649", "0.5"]),
        ("i64", &["9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809"]),
        ("u128", &["340282366920938463463374607431768211455", "340282366920938463463374607431768211456", "18446744073709551616"]),
        ("i128", &["-170141183460469231731687303715884105728", "170141183460469231731687303715884105727", "170141183460469231731687303715884105728", "-170141183460469231731687303715884105729", "-5"]),
        ("f64", &["3", "-0", "2.0", "0.1", "-2.5", "123456.789", "1e15", "0.30000000000000004", "1e400", "-1e400", "\"1.5\"", "true"]),
    ];
    for (ty, inputs) in table {
        for input in *inputs {
            let name = format!("number_{}_{}", ty, slug(input));
            let case = t.text(&name, ty, input);
            if *input == "-0" && *ty != "f64" {
                case.same_as("0", "-0 is an integer token that fits every width");
            } else if ty.ends_with("128") && input.trim_start_matches('-').len() == 39 {
                let place = input.len();
                let outside = format!("invalid value: integer `{input}`, expected {ty} at line 1 column {place}");
                // Only the values past the range: the edges themselves read.
                if !matches!(*input, "340282366920938463463374607431768211455" | "-170141183460469231731687303715884105728" | "170141183460469231731687303715884105727") {
                    case.error(&outside, "a 128-bit field names the value outside its range");
                }
            }
            // A parsed value cannot hold what the text cannot.
            if !input.contains("e400") {
                t.value(&name, ty, input);
            }
        }
    }
    for input in ["18446744073709551616", "1.7976931348623157e308", "5e-324", "1e16", "1e-7", "1e21", "0.000001"] {
        t.both_loose(&format!("number_f64_{}", slug(input)), "f64", input);
    }
    // 128-bit integers follow the rules of the other widths for signs, fractions and strings.
    let wide = "128-bit integers follow the number rules of the other widths";
    t.text("number_u128_minus1", "u128", "-1")
        .error("invalid value: integer `-1`, expected u128 at line 1 column 2", wide);
    t.value("number_u128_minus1", "u128", "-1");
    t.text("number_u128_fraction", "u128", "1.5")
        .error("invalid type: floating point `1.5`, expected u128 at line 1 column 3", wide);
    t.value("number_u128_fraction", "u128", "1.5");
    t.text("number_u128_exponent", "u128", "1e2")
        .error("invalid type: floating point `100.0`, expected u128 at line 1 column 3", wide);
    t.text("number_u128_string", "u128", "\"1\"")
        .error("invalid type: string \"1\", expected u128 at line 1 column 3", wide);
    t.value("number_u128_string", "u128", "\"1\"");
    t.text("number_i128_fraction", "i128", "-1.5")
        .error("invalid type: floating point `-1.5`, expected i128 at line 1 column 4", wide);
    t.text("number_i128_in_record_fraction", "Widths", "{\"k\":2.5}")
        .error("invalid type: floating point `2.5`, expected i128 at line 1 column 8", wide);
    t.both("option_null", "Option<u32>", "null");
    t.both("option_some", "Option<u32>", "5");
    t.both("option_wrong", "Option<u32>", "\"x\"");
    t.both("widths_edges", "Widths", "{\"a\":255,\"b\":65535,\"c\":4294967295,\"d\":18446744073709551615,\"e\":18446744073709551615,\"f\":-128,\"g\":-32768,\"h\":-2147483648,\"i\":-9223372036854775808,\"j\":340282366920938463463374607431768211455,\"k\":-170141183460469231731687303715884105728,\"l\":3}");
    t.text("widths_u128_in_record_too_big", "Widths", "{\"j\":340282366920938463463374607431768211456}")
        .error("invalid value: integer `340282366920938463463374607431768211456`, expected u128 at line 1 column 44", "a 128-bit field names the value outside its range");
}

/// Sequences, fixed arrays, tuples, results.
fn collections(t: &mut Table) {
    t.both("sequence", "Vec<u32>", "[1,2,3]");
    t.both("sequence_empty", "Vec<u32>", "[]");
    t.both("sequence_bad_element", "Vec<u32>", "[1,\"x\",3]");
    t.both("sequence_from_object", "Vec<u32>", "{}");
    t.both("sequence_from_string", "Vec<u32>", "\"abc\"");
    t.both("fixed_array", "[u8; 3]", "[1,2,3]");
    t.both("fixed_array_short", "[u8; 3]", "[1,2]");
    t.both("fixed_array_long", "[u8; 3]", "[1,2,3,4]");
    t.both("fixed_array_from_integer", "[u8; 3]", "5");
    t.both("tuple", "(u8, String)", "[1,\"a\"]");
    t.both("tuple_short", "(u8, String)", "[1]");
    t.both("tuple_long", "(u8, String)", "[1,\"a\",2]");
    t.both("tuple_from_object", "(u8, String)", "{}");
    t.both("result_ok", "Result<u32, String>", "{\"Ok\":5}");
    t.both("result_err", "Result<u32, String>", "{\"Err\":\"bad\"}");
    t.both("result_unknown", "Result<u32, String>", "{\"ok\":5}");
    t.both("result_from_integer", "Result<u32, String>", "5");
}

/// Maps: ordering, repeated keys, key kinds.
fn maps(t: &mut Table) {
    t.both("map_sorted", "BTreeMap<String, u32>", "{\"b\":2,\"a\":1,\"\":0}");
    t.both("map_repeated_key", "BTreeMap<String, u32>", "{\"a\":1,\"a\":2}");
    t.both("map_bad_value", "BTreeMap<String, u32>", "{\"a\":\"x\"}");
    t.both("map_from_array", "BTreeMap<String, u32>", "[]");
    t.both("map_hash", "HashMap<String, u8>", "{\"a\":1}");
    t.both("map_integer_keys_sorted", "BTreeMap<u32, String>", "{\"10\":\"a\",\"9\":\"b\"}");
    t.both("map_signed_keys", "BTreeMap<i64, bool>", "{\"3\":false,\"-5\":true}");
    t.both("map_enum_keys_declaration_order", "BTreeMap<Theme, u32>", "{\"light\":1,\"dark\":2}");
    t.both("map_enum_key_unknown", "BTreeMap<Theme, u32>", "{\"dim\":1}");
    let q = "invalid value: expected key to be a number in quotes";
    t.text("map_key_not_number", "BTreeMap<u32, String>", "{\"x\":\"a\"}")
        .error(&format!("{q} at line 1 column 2"), KEY_RULE);
    t.value("map_key_not_number", "BTreeMap<u32, String>", "{\"x\":\"a\"}").error(q, KEY_RULE);
    t.text("map_key_empty", "BTreeMap<u32, String>", "{\"\":\"a\"}")
        .error(&format!("{q} at line 1 column 2"), KEY_RULE);
    t.value("map_key_empty", "BTreeMap<u32, String>", "{\"\":\"a\"}").error(q, KEY_RULE);
    t.text("map_key_space_before", "BTreeMap<u32, String>", "{\" 1\":\"a\"}")
        .error(&format!("{q} at line 1 column 2"), KEY_RULE);
    t.value("map_key_space_before", "BTreeMap<u32, String>", "{\" 1\":\"a\"}").error(q, KEY_RULE);
    t.text("map_key_number_then_letter", "BTreeMap<u32, String>", "{\"1x\":\"a\"}")
        .error("expected `\"` at line 1 column 4", KEY_RULE);
    t.value("map_key_number_then_letter", "BTreeMap<u32, String>", "{\"1x\":\"a\"}").error(q, KEY_RULE);
    t.text("map_key_negative_unsigned", "BTreeMap<u32, String>", "{\"-1\":\"a\"}")
        .error("invalid value: integer `-1`, expected u32 at line 1 column 4", KEY_RULE);
    t.value("map_key_negative_unsigned", "BTreeMap<u32, String>", "{\"-1\":\"a\"}")
        .error("invalid value: integer `-1`, expected u32", KEY_RULE);
    t.text("map_key_too_big", "BTreeMap<u8, bool>", "{\"256\":true}")
        .error("invalid value: integer `256`, expected u8 at line 1 column 5", KEY_RULE);
    t.value("map_key_too_big", "BTreeMap<u8, bool>", "{\"256\":true}")
        .error("invalid value: integer `256`, expected u8", KEY_RULE);
    t.text("map_key_leading_zero", "BTreeMap<u32, String>", "{\"01\":\"a\"}")
        .error("invalid number at line 1 column 4", KEY_RULE);
    t.value("map_key_leading_zero", "BTreeMap<u32, String>", "{\"01\":\"a\"}")
        .error("invalid number", KEY_RULE);
    t.text("map_key_fraction", "BTreeMap<u32, String>", "{\"1.5\":\"a\"}")
        .error("invalid type: floating point `1.5`, expected u32 at line 1 column 5", KEY_RULE);
    t.value("map_key_fraction", "BTreeMap<u32, String>", "{\"1.5\":\"a\"}")
        .error("invalid type: floating point `1.5`, expected u32", KEY_RULE);
}

/// Unit-only enums in the external form.
fn unit_enums(t: &mut Table) {
    t.both("unit_enum_string", "Theme", "\"dark\"");
    t.both("unit_enum_object_null", "Theme", "{\"dark\":null}");
    t.both("unit_enum_unknown", "Theme", "\"dim\"");
    t.both("unit_enum_declared_name", "Theme", "\"Dark\"");
    t.both("unit_enum_object_content", "Theme", "{\"dark\":1}");
    t.text("unit_enum_object_empty_object", "Theme", "{\"dark\":{}}");
    t.value("unit_enum_object_empty_object", "Theme", "{\"dark\":{}}")
        .same_as("{\"dark\":null}", EMPTY_UNIT_RULE);
    t.both("unit_enum_object_nonempty_object", "Theme", "{\"dark\":{\"a\":null}}");
    t.both("unit_enum_from_integer", "Theme", "5");
    t.both("unit_enum_from_null", "Theme", "null");
    t.both("unit_enum_empty_object", "Theme", "{}");
    t.both("unit_enum_two_keys", "Theme", "{\"dark\":null,\"light\":null}");
    t.both("unit_enum_camel", "Status", "\"needsYou\"");
    t.both("unit_enum_one_of", "Status", "\"NeedsYou\"");
}

/// Data-carrying enums, external form.
fn external(t: &mut Table) {
    let e = "ShapeExt";
    t.both("external_unit", e, "\"empty\"");
    t.both("external_newtype", e, "{\"circle\":2}");
    t.both("external_tuple", e, "{\"pair\":[1,2]}");
    t.both("external_struct", e, "{\"rect\":{\"w\":1,\"h\":2}}");
    t.both("external_struct_default", e, "{\"note\":{\"lineCount\":3}}");
    t.both("external_struct_from_array", e, "{\"rect\":[1,2]}");
    t.both("external_unit_from_object", e, "{\"empty\":null}");
    t.both("external_unit_content", e, "{\"empty\":5}");
    t.text("external_unit_empty_object", e, "{\"empty\":{}}");
    t.value("external_unit_empty_object", e, "{\"empty\":{}}")
        .same_as("{\"empty\":null}", EMPTY_UNIT_RULE);
    t.text("external_newtype_as_string", e, "\"circle\"").after_because("\"circle\"", PLACE_RULE);
    t.value("external_newtype_as_string", e, "\"circle\"");
    t.text("external_tuple_as_string", e, "\"pair\"").after_because("\"pair\"", PLACE_RULE);
    t.value("external_tuple_as_string", e, "\"pair\"");
    t.text("external_struct_as_string", e, "\"rect\"").after_because("\"rect\"", PLACE_RULE);
    t.value("external_struct_as_string", e, "\"rect\"");
    t.both("external_struct_wrong_shape", e, "{\"rect\":5}");
    t.both("external_tuple_wrong_shape", e, "{\"pair\":5}");
    t.both("external_tuple_short", e, "{\"pair\":[1]}");
    t.both("external_newtype_wrong", e, "{\"circle\":\"x\"}");
    t.both("external_unknown_variant", e, "{\"tri\":1}");
    t.both("external_unknown_variant_string", e, "\"tri\"");
    t.both("external_struct_missing_field", e, "{\"rect\":{\"w\":1}}");
    t.both("external_from_integer", e, "5");
    t.both("external_from_array", e, "[1]");
    t.both("external_from_bool", e, "true");
    t.both("external_two_keys", e, "{\"rect\":{\"w\":1,\"h\":2},\"x\":1}");
    t.both("external_empty_object", e, "{}");
    t.text("external_place_multiline", e, "{\n  \"rect\": {\n    \"w\": 1,\n    \"h\": -2\n  }\n}");
}

/// Internal tag `kind`: the object is taken whole before the variant is chosen.
fn internal(t: &mut Table) {
    let e = "ShapeTag";
    t.both("internal_unit", e, "{\"kind\":\"empty\"}");
    t.both("internal_tag_last", e, "{\"w\":1,\"h\":2,\"kind\":\"rect\"}");
    t.both("internal_newtype_record", e, "{\"kind\":\"named\",\"name\":\"x\"}");
    t.both("internal_struct_default", e, "{\"kind\":\"note\",\"lineCount\":2}");
    t.both("internal_skips_unknown", e, "{\"kind\":\"rect\",\"w\":1,\"x\":[1,{}],\"h\":2}");
    t.both("internal_missing_tag", e, "{\"w\":1}");
    t.text("internal_duplicate_tag", e, "{\"kind\":\"rect\",\"kind\":\"rect\",\"w\":1,\"h\":2}");
    t.both("internal_unknown_variant", e, "{\"kind\":\"tri\"}");
    t.both("internal_tag_not_string", e, "{\"kind\":true}");
    t.both("internal_tag_negative", e, "{\"kind\":-1}");
    t.both("internal_tag_float", e, "{\"kind\":1.0,\"w\":1,\"h\":2}");
    t.text("internal_tag_index", e, "{\"kind\":1,\"w\":1,\"h\":2}");
    t.value("internal_tag_index", e, "{\"kind\":1,\"w\":1,\"h\":2}");
    t.text("internal_tag_index_last", e, "{\"lineCount\":3,\"kind\":2}");
    t.text("internal_tag_index_out_of_range", e, "{\"kind\":5}");
    t.value("internal_tag_index_out_of_range", e, "{\"kind\":5}");
    t.both("internal_from_integer", e, "5");
    t.both("internal_from_string", e, "\"rect\"");
    t.both("internal_from_null", e, "null");
    t.text("internal_field_wrong_type", e, "{\"kind\":\"rect\",\"w\":\"x\",\"h\":2}").after("\"w\":\"x\"");
    t.value("internal_field_wrong_type", e, "{\"kind\":\"rect\",\"w\":\"x\",\"h\":2}");
    t.text("internal_whole_float", e, "{\"kind\":\"rect\",\"w\":1,\"h\":2.0}").after("2.0");
    t.value("internal_whole_float", e, "{\"kind\":\"rect\",\"w\":1,\"h\":2.0}");
    t.text("internal_missing_field", e, "{\"kind\":\"rect\",\"w\":1}").after("}");
    t.value("internal_missing_field", e, "{\"kind\":\"rect\",\"w\":1}");
    t.text("internal_duplicate_field", e, "{\"kind\":\"rect\",\"w\":1,\"w\":2,\"h\":3}").after("\"w\":1,\"w\"");
    t.text("internal_closed_unknown", e, "{\"kind\":\"closed\",\"body\":\"b\",\"other\":1,\"comments\":1}").after("\"other\"");
    t.value("internal_closed_unknown", e, "{\"kind\":\"closed\",\"body\":\"b\",\"other\":1,\"comments\":1}");
    t.text("internal_newtype_missing", e, "{\"kind\":\"named\"}").after("}");
    t.text("internal_multiline_place", e, "{\n  \"kind\": \"rect\",\n  \"w\": 1,\n  \"h\": true\n}").after("\"h\": true");
    t.text("internal_skip_any_number", e, "{\"kind\":\"rect\",\"w\":1,\"x\":1e400,\"h\":2}")
        .same_as("{\"kind\":\"rect\",\"w\":1,\"h\":2}", SKIP_RULE);
    t.text("internal_skip_any_number_before_tag", e, "{\"x\":-1e999,\"kind\":\"empty\"}")
        .same_as("{\"kind\":\"empty\"}", SKIP_RULE);
    t.text("internal_skip_any_escape", e, "{\"kind\":\"named\",\"x\":\"\\udc00\",\"name\":\"n\"}")
        .same_as("{\"kind\":\"named\",\"name\":\"n\"}", SKIP_RULE);
    t.text("internal_skip_checks_syntax", e, "{\"kind\":\"rect\",\"x\":[1,],\"w\":1,\"h\":2}");
    t.text("internal_skip_trailing_comma_before_tag", e, "{\"x\":{\"a\":1,},\"kind\":\"empty\"}");
    t.both("internal_array_form", e, "[\"rect\",1,2]");
    t.both("internal_array_form_unit", e, "[\"empty\"]");
    t.both("internal_array_form_default", e, "[\"note\",4]");
    t.both("internal_array_form_empty", e, "[]");
    t.text("internal_array_form_short", e, "[\"rect\",1]").after("]");
    t.value("internal_array_form_short", e, "[\"rect\",1]");
    t.text("internal_array_form_long", e, "[\"rect\",1,2,3]").after("]");
    t.value("internal_array_form_long", e, "[\"rect\",1,2,3]");
    t.text("internal_array_form_unit_long", e, "[\"empty\",1]").after("]");
    t.value("internal_array_form_unit_long", e, "[\"empty\",1]");
    t.both("internal_array_form_unknown", e, "[\"tri\",1]");
    t.text("internal_array_form_index", e, "[1,1,2]");
    t.value("internal_array_form_index", e, "[1,1,2]");
    t.text("internal_array_form_index_out_of_range", e, "[7]");
    t.value("internal_array_form_index_out_of_range", e, "[7]");
    t.text("nested_internal_index", "Holder", "{\"tag\":{\"kind\":0}}");
    t.text("nested_internal_wrong_type", "Holder", "{\"tag\":{\"kind\":\"rect\",\"w\":\"x\",\"h\":2}}").after("\"w\":\"x\"");
    t.text("nested_internal_missing_field", "Holder", "{\"tag\":{\"kind\":\"rect\",\"w\":1}}").after("\"w\":1}");
    t.text("nested_internal_multiline", "Holder", "{\n  \"tag\": {\n    \"kind\": \"rect\",\n    \"w\": 1,\n    \"h\": true\n  }\n}").after("\"h\": true");
    t.both("nested_internal_ok", "Holder", "{\"tag\":{\"h\":2,\"kind\":\"rect\",\"w\":1}}");
}

/// Adjacent tag `type` and content `data`.
fn adjacent(t: &mut Table) {
    let e = "ShapeAdj";
    t.both("adjacent_unit", e, "{\"type\":\"empty\"}");
    t.both("adjacent_unit_null_content", e, "{\"type\":\"empty\",\"data\":null}");
    t.both("adjacent_newtype", e, "{\"type\":\"circle\",\"data\":1}");
    t.both("adjacent_content_first", e, "{\"data\":[1,2],\"type\":\"pair\"}");
    t.both("adjacent_struct", e, "{\"type\":\"rect\",\"data\":{\"w\":1,\"h\":2}}");
    t.text("adjacent_skips_other_keys", e, "{\"x\":{\"y\":[]},\"type\":\"circle\",\"z\":1e400,\"data\":1}");
    t.value("adjacent_skips_other_keys", e, "{\"x\":{\"y\":[]},\"type\":\"circle\",\"z\":1e4,\"data\":1}");
    t.both("adjacent_missing_content", e, "{\"type\":\"circle\"}");
    t.both("adjacent_missing_tag", e, "{\"data\":1}");
    t.text("adjacent_duplicate_tag", e, "{\"type\":\"circle\",\"type\":\"circle\",\"data\":1}");
    t.text("adjacent_duplicate_content", e, "{\"type\":\"circle\",\"data\":1,\"data\":2}");
    t.both("adjacent_unknown_variant", e, "{\"type\":\"tri\",\"data\":1}");
    t.text("adjacent_tag_index", e, "{\"type\":1,\"data\":1}");
    t.value("adjacent_tag_index", e, "{\"type\":1,\"data\":1}");
    t.text("adjacent_tag_index_content_first", e, "{\"data\":[1,2],\"type\":2}");
    t.text("adjacent_tag_index_out_of_range", e, "{\"type\":4,\"data\":1}");
    t.value("adjacent_tag_index_out_of_range", e, "{\"type\":4,\"data\":1}");
    t.both("adjacent_tag_negative", e, "{\"type\":-1,\"data\":1}");
    t.value("adjacent_unit_empty_object_content", e, "{\"type\":\"empty\",\"data\":{}}");
    t.both("adjacent_from_integer", e, "5");
    t.both("adjacent_from_string", e, "\"circle\"");
    t.both("adjacent_array_form", e, "[\"circle\",1]");
    t.both("adjacent_array_form_short", e, "[\"circle\"]");
    t.both("adjacent_content_wrong_type", e, "{\"type\":\"circle\",\"data\":\"x\"}");
    t.both("adjacent_unit_with_content", e, "{\"type\":\"empty\",\"data\":5}");
    t.text("adjacent_content_first_wrong_type", e, "{\"data\":\"x\",\"type\":\"circle\"}").after("\"data\":\"x\"");
    t.text("adjacent_content_first_missing_field", e, "{\"data\":{\"w\":1},\"type\":\"rect\"}").after("{\"w\":1}");
    t.value("adjacent_content_first_missing_field", e, "{\"data\":{\"w\":1},\"type\":\"rect\"}");
    t.text("adjacent_content_first_whole_float", e, "{\"data\":[1,2.0],\"type\":\"pair\"}").after("2.0");
    t.text("nested_adjacent_content_first", "Holder", "{\"adj\":{\"data\":{\"w\":\"x\",\"h\":1},\"type\":\"rect\"}}").after("\"w\":\"x\"");
}

/// Untagged: each variant tried in order on the value taken whole.
fn untagged(t: &mut Table) {
    let e = "ShapeUn";
    t.both("untagged_unit", e, "null");
    t.both("untagged_newtype", e, "2");
    t.both("untagged_tuple", e, "[1,2]");
    t.both("untagged_struct", e, "{\"w\":1,\"h\":2}");
    t.both("untagged_struct_skips", e, "{\"w\":1,\"x\":[{}],\"h\":2}");
    t.text("untagged_empty_object", e, "{}").after("}");
    t.value("untagged_empty_object", e, "{}");
    t.text("untagged_no_match_string", e, "\"x\"").after("\"x\"");
    t.value("untagged_no_match_string", e, "\"x\"");
    t.text("untagged_no_match_short_array", e, "[1]").after("]");
    t.value("untagged_no_match_short_array", e, "[1]");
    t.text("untagged_no_match_missing", e, "{\n  \"w\": 1\n}").after("}");
    t.value("untagged_no_match_missing", e, "{\"w\":1}");
    t.text("untagged_skip_any_number", e, "{\"w\":1,\"h\":2,\"x\":1e400}").same_as("{\"w\":1,\"h\":2}", SKIP_RULE);
    t.text("untagged_skip_any_escape", e, "{\"x\":\"\\ud800\",\"w\":1,\"h\":2}").same_as("{\"w\":1,\"h\":2}", SKIP_RULE);
    t.both("nested_untagged_no_match", "Holder", "{\"un\":\"x\"}");
}

/// Layouts and values only code can make.
fn writing(t: &mut Table) {
    t.both("indented_layout", "Value", "{\"a\":[],\"b\":{\"c\":1}}");
    t.both("indented_nested_arrays", "Value", "[[1,[]],{},[{\"a\":[null]}]]");
    t.both("indented_record", "Outer", "{\"inner\":{\"name\":\"n\",\"extraNotes\":[\"a\",\"b\"]},\"items\":[],\"theme\":\"dark\"}");
    t.build("float_nan", "f64");
    t.build("float_infinity", "f64");
    t.build("float_negative_infinity", "f64");
    t.build("float_nan_in_record", "Widths");
    t.build("float_negative_zero", "f64");
    t.build("float_smallest", "f64").loose();
    t.build("float_max", "f64").loose();
    t.build("widths_max", "Widths").loose();
    t.build("widths_min", "Widths").loose();
    t.build("path_invalid_utf8", "PathBuf");
}

fn slug(input: &str) -> String {
    let mut out = String::new();
    for c in input.chars() {
        match c {
            '0'..='9' | 'a'..='z' | 'A'..='Z' => out.push(c),
            '-' => out.push_str("minus"),
            '.' => out.push('p'),
            '+' => out.push_str("plus"),
            '"' => out.push('q'),
            _ => out.push('_'),
        }
    }
    out
}
