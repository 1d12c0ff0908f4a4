// Records of the back end that the front end reads, as the generated bindings declare them.
export type * from "../bindings/commands";
