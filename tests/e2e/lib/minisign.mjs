// minisign keys and signatures over Node's Ed25519, as the updater and the engine installer read
// them.
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";

const b64 = (bytes) => Buffer.from(bytes).toString("base64");

/** A minisign key pair; the texts are what the updater reads. */
export function minisigner() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyId = randomBytes(8);
  return {
    publicKeyFile: b64(`untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from("Ed"), keyId, raw]))}\n`),
    /** The prehashed form: the signature covers the BLAKE2b-512 hash of the package. */
    sign(pkg, trusted) {
      const signature = sign(null, createHash("blake2b512").update(pkg).digest(), privateKey);
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      const line = b64(Buffer.concat([Buffer.from("ED"), keyId, signature]));
      return b64(`untrusted comment: signature from minisign secret key\n${line}\ntrusted comment: ${trusted}\n${b64(global)}\n`);
    },
  };
}
