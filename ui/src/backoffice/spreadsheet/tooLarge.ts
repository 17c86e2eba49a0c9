/** A file the import will not take because of its size; the message is the whole sentence to show. */
export class FileTooLarge extends Error {}
