// The record and enum types the golden cases read and write. The C++ golden test declares the
// same types under the same names; keep the two in step.
use serde::{Deserialize, Serialize};
use serde_json::Value;

fn is_false(b: &bool) -> bool {
    !*b
}

/// One required field.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct Named {
    pub name: String,
}

/// Every presence rule, camelCase keys, one field renamed.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct Person {
    pub name: String,
    pub old_path: Option<String>,
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub nick: Option<String>,
    #[serde(default)]
    pub age: u32,
    #[serde(default, skip_serializing_if = "is_false")]
    pub admin: bool,
    #[serde(default, skip_serializing_if = "Vec::is_empty", rename = "extraNotes")]
    pub notes: Vec<String>,
}

/// Refuses keys it does not define.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase", deny_unknown_fields)]
pub struct Closed {
    pub body: String,
    pub comments: u32,
}

#[derive(Serialize, Deserialize)]
#[serde(deny_unknown_fields)]
pub struct ClosedEmpty {}

/// Three fields, for the "one of" list of names.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase", deny_unknown_fields)]
pub struct Triple {
    pub first: u8,
    pub second: u8,
    pub third: u8,
}

/// Two integers; also read from the array form.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct Pair {
    pub a: i32,
    pub b: i32,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct PairDefault {
    pub a: i32,
    #[serde(default)]
    pub b: i32,
}

/// Every missing key takes the value of a default record.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase", default)]
pub struct Settings {
    pub theme: Theme,
    pub font_size: u16,
    pub tabs: bool,
    pub recent: Vec<String>,
}

impl Default for Settings {
    fn default() -> Self {
        Settings { theme: Theme::Light, font_size: 14, tabs: true, recent: Vec::new() }
    }
}

/// Keys exactly as declared.
#[derive(Serialize, Deserialize)]
pub struct SnakeRec {
    pub earliest_refresh_at: u64,
    pub ui_observations: Vec<u8>,
}

/// One field of each number width.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct Widths {
    pub a: u8,
    pub b: u16,
    pub c: u32,
    pub d: u64,
    pub e: usize,
    pub f: i8,
    pub g: i16,
    pub h: i32,
    pub i: i64,
    pub j: u128,
    pub k: i128,
    pub l: f64,
}

/// An untyped payload inside a record.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct Envelope {
    pub id: u64,
    pub payload: Value,
}

/// Nesting, for places inside inner values.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct Outer {
    pub inner: Person,
    pub items: Vec<Pair>,
    pub theme: Theme,
}

/// Tagged enums inside a record; each key may be left out.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct Holder {
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub ext: Option<ShapeExt>,
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub tag: Option<ShapeTag>,
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub adj: Option<ShapeAdj>,
    #[serde(default, skip_serializing_if = "Option::is_none")]
    pub un: Option<ShapeUn>,
}

/// Paths and UUIDs.
#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub struct FileRef {
    pub path: std::path::PathBuf,
    pub id: uuid::Uuid,
}

#[derive(Serialize, Deserialize, PartialEq, Eq, PartialOrd, Ord)]
#[serde(rename_all = "lowercase")]
pub enum Theme {
    Dark,
    Light,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub enum Status {
    Idle,
    NeedsYou,
    TurnEnded,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
pub enum ShapeExt {
    Empty,
    Circle(f64),
    Pair(i32, i32),
    Rect { w: u32, h: u32 },
    #[serde(rename_all = "camelCase")]
    Note { line_count: u32, #[serde(default)] text: String },
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "kind", rename_all = "camelCase")]
pub enum ShapeTag {
    Empty,
    Rect { w: u32, h: u32 },
    #[serde(rename_all = "camelCase")]
    Note { line_count: u32, #[serde(default)] text: String },
    Named(Named),
    Closed(Closed),
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "type", content = "data", rename_all = "camelCase")]
pub enum ShapeAdj {
    Empty,
    Circle(f64),
    Pair(i32, i32),
    Rect { w: u32, h: u32 },
}

#[derive(Serialize, Deserialize)]
#[serde(untagged)]
pub enum ShapeUn {
    Empty,
    Circle(f64),
    Pair(i32, i32),
    Rect { w: u32, h: u32 },
}
