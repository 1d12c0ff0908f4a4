// Development-time oracle for the JSON golden cases of core/json.
//
// Runs every case of `cases.rs` through serde_json and prints the golden file on standard output:
//   cargo run --release > ../../core/json/testdata/cases.txt
// Where our reader's rules knowingly differ from this library, the case carries a ruling and the
// expected outcome is written by our rule, with serde_json's own answer kept beside it.
mod cases;
mod types;

use std::collections::{BTreeMap, HashMap};
use std::path::PathBuf;

use serde::de::DeserializeOwned;
use serde::Serialize;
use serde_json::Value;

use cases::{Case, Mode, Rule};
use types::*;

/// What a case produced: the compact and indented writing, or the failure text.
#[derive(Clone, PartialEq, Debug)]
pub enum Outcome {
    Ok { compact: String, pretty: String },
    Err(String),
}

fn write<T: Serialize>(v: &T) -> Outcome {
    match (serde_json::to_string(v), serde_json::to_string_pretty(v)) {
        (Ok(compact), Ok(pretty)) => Outcome::Ok { compact, pretty },
        (Err(e), _) | (_, Err(e)) => Outcome::Err(e.to_string()),
    }
}

fn read<T: DeserializeOwned + Serialize>(mode: Mode, input: &[u8]) -> Outcome {
    let result: Result<T, serde_json::Error> = match mode {
        Mode::Text => serde_json::from_slice(input),
        Mode::Value => {
            let value: Value = serde_json::from_slice(input)
                .unwrap_or_else(|e| panic!("value-mode input must parse: {e}"));
            serde_json::from_value(value)
        }
        Mode::Build => unreachable!(),
    };
    match result {
        Ok(v) => write(&v),
        Err(e) => Outcome::Err(e.to_string()),
    }
}

macro_rules! type_table {
    ($($name:literal => $t:ty,)*) => {
        fn run_type(ty: &str, mode: Mode, input: &[u8]) -> Outcome {
            match ty {
                $($name => read::<$t>(mode, input),)*
                _ => panic!("unknown type {ty}"),
            }
        }
    };
}

type_table! {
    "Named" => Named,
    "Person" => Person,
    "Closed" => Closed,
    "ClosedEmpty" => ClosedEmpty,
    "Triple" => Triple,
    "Pair" => Pair,
    "PairDefault" => PairDefault,
    "Settings" => Settings,
    "SnakeRec" => SnakeRec,
    "Widths" => Widths,
    "Envelope" => Envelope,
    "Outer" => Outer,
    "Holder" => Holder,
    "FileRef" => FileRef,
    "Theme" => Theme,
    "Status" => Status,
    "ShapeExt" => ShapeExt,
    "ShapeTag" => ShapeTag,
    "ShapeAdj" => ShapeAdj,
    "ShapeUn" => ShapeUn,
    "Value" => Value,
    "bool" => bool,
    "String" => String,
    "u8" => u8,
    "u16" => u16,
    "u32" => u32,
    "u64" => u64,
    "usize" => usize,
    "u128" => u128,
    "i8" => i8,
    "i16" => i16,
    "i32" => i32,
    "i64" => i64,
    "i128" => i128,
    "f64" => f64,
    "Option<u32>" => Option<u32>,
    "Vec<u32>" => Vec<u32>,
    "[u8; 3]" => [u8; 3],
    "(u8, String)" => (u8, String),
    "BTreeMap<String, u32>" => BTreeMap<String, u32>,
    "BTreeMap<u32, String>" => BTreeMap<u32, String>,
    "BTreeMap<i64, bool>" => BTreeMap<i64, bool>,
    "BTreeMap<u8, bool>" => BTreeMap<u8, bool>,
    "BTreeMap<Theme, u32>" => BTreeMap<Theme, u32>,
    "HashMap<String, u8>" => HashMap<String, u8>,
    "Result<u32, String>" => Result<u32, String>,
    "PathBuf" => PathBuf,
}

/// Values made in code rather than read: the things no input text can hold.
fn run_build(name: &str) -> Outcome {
    use std::os::unix::ffi::OsStrExt;
    match name {
        "float_nan" => write(&f64::NAN),
        "float_infinity" => write(&f64::INFINITY),
        "float_negative_infinity" => write(&f64::NEG_INFINITY),
        "float_nan_in_record" => write(&Widths { l: f64::NAN, ..widths_max() }),
        "path_invalid_utf8" => write(&PathBuf::from(std::ffi::OsStr::from_bytes(b"a\xffb"))),
        "widths_max" => write(&widths_max()),
        "widths_min" => write(&Widths {
            a: 0,
            b: 0,
            c: 0,
            d: 0,
            e: 0,
            f: i8::MIN,
            g: i16::MIN,
            h: i32::MIN,
            i: i64::MIN,
            j: 0,
            k: i128::MIN,
            l: f64::MIN,
        }),
        "float_smallest" => write(&f64::from_bits(1)),
        "float_max" => write(&f64::MAX),
        "float_negative_zero" => write(&-0.0f64),
        _ => panic!("unknown build case {name}"),
    }
}

fn widths_max() -> Widths {
    Widths {
        a: u8::MAX,
        b: u16::MAX,
        c: u32::MAX,
        d: u64::MAX,
        e: usize::MAX,
        f: i8::MAX,
        g: i16::MAX,
        h: i32::MAX,
        i: i64::MAX,
        j: u128::MAX,
        k: i128::MAX,
        l: f64::MAX,
    }
}

fn run(case: &Case) -> Outcome {
    match case.mode {
        Mode::Build => run_build(&case.name),
        _ => run_type(case.ty, case.mode, &case.input),
    }
}

/// Splits " at line L column C" off a failure text.
fn strip_place(text: &str) -> (&str, Option<&str>) {
    match text.rfind(" at line ") {
        Some(i) if text[i..].contains(" column ") => (&text[..i], Some(&text[i..])),
        _ => (text, None),
    }
}

/// The place just after the first occurrence of `needle`: line from 1, bytes of that line read.
fn place_after(input: &[u8], needle: &[u8]) -> String {
    let start = input
        .windows(needle.len())
        .position(|w| w == needle)
        .unwrap_or_else(|| panic!("needle {:?} not in input", String::from_utf8_lossy(needle)));
    let end = start + needle.len();
    let line = 1 + input[..end].iter().filter(|&&b| b == b'\n').count();
    let line_start = input[..end].iter().rposition(|&b| b == b'\n').map_or(0, |i| i + 1);
    format!(" at line {} column {}", line, end - line_start)
}

/// serde of this age shows a whole float without its ".0" in failure texts ("floating point `1`");
/// our texts always keep it.
fn whole_floats_with_point(text: &str) -> String {
    let marker = "floating point `";
    let mut out = String::new();
    let mut rest = text;
    while let Some(i) = rest.find(marker) {
        let after = i + marker.len();
        out.push_str(&rest[..after]);
        rest = &rest[after..];
        let end = rest.find('`').expect("closing backtick");
        let digits = &rest[..end];
        out.push_str(digits);
        let finite = !digits.contains("inf") && !digits.contains("NaN");
        if finite && !digits.contains('.') && !digits.contains('e') {
            out.push_str(".0");
        }
        rest = &rest[end..];
    }
    out.push_str(rest);
    out
}

/// Applies the case's ruling; returns the expected outcome and the reason when it departs from
/// what serde_json said.
fn expected(case: &Case, oracle: &Outcome) -> (Outcome, Option<String>) {
    let (mut outcome, mut reason) = match &case.rule {
        Rule::None => (oracle.clone(), None),
        Rule::PlaceAfter(needle, why) => {
            let Outcome::Err(text) = oracle else {
                panic!("case {}: ruled place but serde_json read it", case.name)
            };
            let (bare, place) = strip_place(text);
            let want = place_after(&case.input, needle.as_bytes());
            if place == Some(want.as_str()) {
                panic!("case {}: ruling not needed, serde_json agrees", case.name);
            }
            (
                Outcome::Err(format!("{bare}{want}")),
                Some(why.to_string()),
            )
        }
        Rule::SameAs(alt, why) => {
            let want = run_type(case.ty, case.mode, alt);
            if &want == oracle {
                panic!("case {}: ruling not needed, serde_json agrees", case.name);
            }
            (want, Some(why.to_string()))
        }
        Rule::Error(text, why) => {
            if let Outcome::Err(t) = oracle {
                if t == text {
                    panic!("case {}: ruling not needed, serde_json agrees", case.name);
                }
            }
            (Outcome::Err(text.clone()), Some(why.to_string()))
        }
    };
    if let Outcome::Err(text) = outcome.clone() {
        let fixed = whole_floats_with_point(&text);
        if fixed != text {
            outcome = Outcome::Err(fixed);
            reason = Some(match reason {
                Some(r) => format!("{r}; a whole float keeps .0"),
                None => "a whole float keeps .0".into(),
            });
        }
        if case.mode == Mode::Text && !text.contains(" at line ") && reason.is_none() {
            panic!("case {}: failure from text without a place needs a ruling: {text}", case.name);
        }
    }
    (outcome, reason)
}

/// Golden-file escaping: backslash, control bytes and bytes of invalid UTF-8 as \n \r \t \\ \xHH.
fn escape(bytes: &[u8]) -> String {
    let valid = std::str::from_utf8(bytes).is_ok();
    let mut out = String::new();
    let mut i = 0;
    while i < bytes.len() {
        let b = bytes[i];
        match b {
            b'\\' => out.push_str("\\\\"),
            b'\n' => out.push_str("\\n"),
            b'\r' => out.push_str("\\r"),
            b'\t' => out.push_str("\\t"),
            0..=0x1f | 0x7f => out.push_str(&format!("\\x{b:02x}")),
            0x80..=0xff if !valid => out.push_str(&format!("\\x{b:02x}")),
            0x80..=0xff => {
                let len = match b {
                    0xc0..=0xdf => 2,
                    0xe0..=0xef => 3,
                    _ => 4,
                };
                out.push_str(std::str::from_utf8(&bytes[i..i + len]).unwrap());
                i += len;
                continue;
            }
            _ => out.push(b as char),
        }
        i += 1;
    }
    out
}

fn main() {
    let cases = cases::all();
    let mut names = std::collections::HashSet::new();
    println!("# JSON golden cases: type, how the input is read (text, value: parsed first, build:");
    println!("# made in code), and the expected compact and indented writing or failure text.");
    println!("# \"ruled\" marks an expectation that follows our rule where the reference library");
    println!("# differs; \"reference\" keeps the library's own answer. \"loose\" compares floats by value.");
    println!("# Escapes: \\\\ \\n \\r \\t \\xHH. Regenerate with tools/json-oracle.");
    for case in &cases {
        assert!(names.insert(case.name.clone()), "duplicate case name {}", case.name);
        let oracle = run(case);
        let (outcome, reason) = expected(case, &oracle);
        println!();
        println!("case {}", case.name);
        println!("type {}", case.ty);
        println!("mode {}", case.mode.word());
        if case.mode != Mode::Build {
            println!("input {}", escape(&case.input));
        }
        match &outcome {
            Outcome::Ok { compact, pretty } => {
                println!("compact {}", escape(compact.as_bytes()));
                println!("pretty {}", escape(pretty.as_bytes()));
            }
            Outcome::Err(text) => println!("error {}", escape(text.as_bytes())),
        }
        if case.loose {
            println!("loose");
        }
        if let Some(reason) = reason {
            println!("ruled {reason}");
            match &oracle {
                Outcome::Ok { compact, .. } => println!("reference ok {}", escape(compact.as_bytes())),
                Outcome::Err(text) => println!("reference error {}", escape(text.as_bytes())),
            }
        }
    }
    eprintln!("{} cases", cases.len());
}
